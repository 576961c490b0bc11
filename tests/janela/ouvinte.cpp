// Stand-in for the game server in the window test: accepts connections on 127.0.0.1:PORT and
// appends one line per connection to a file, until it is killed.
//   ouvinte_jogo PORT ARQUIVO
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  const int sim = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  sockaddr_in endereco{};
  endereco.sin_family = AF_INET;
  endereco.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 || listen(s, 16) != 0) {
    std::perror("ouvinte_jogo");
    return 1;
  }
  for (;;) {
    const int c = accept(s, nullptr, nullptr);
    if (c < 0) continue;
    close(c);
    if (FILE* f = std::fopen(argv[2], "a")) {
      std::fputs("conexao\n", f);
      std::fclose(f);
    }
  }
}
