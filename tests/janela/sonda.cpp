// Watches the launcher's window from the X server. It starts the command itself, so it sees
// the window map and the process end, and it reads the window's pixels as the player sees them.
//
//   sonda_janela clarao SAIDA -- COMANDO...
//       grabs the window over and over from the moment it maps, for 3 s, and fails (exit 1)
//       when a frame is mostly light; that frame is saved as SAIDA/clarao.ppm
//   sonda_janela medir REFERENCIA X Y L A CX CY -- COMANDO...
//       prints the wall-clock start (Unix ms) and, in ms since the start: the map, the first
//       poll at which the region X,Y,L×A shows what REFERENCIA holds, the click at CX,CY once
//       it did, the window going away, and the process's end. Without REFERENCIA yet, waits
//       20 s after the map, stores the region's look there and stops the command instead.
//   sonda_janela fechar_durante MS CX CY -- COMANDO...
//       clicks at CX,CY MS ms after the map and prints the peak resident memory in MiB of the
//       command and of the largest process below it over the command's life, and in ms since
//       the start: the map, the click, the window going away and the process's end (-1 when it
//       has not ended 60 s after the click; it is then killed). So that a runaway run does not
//       take the machine, once the command and the processes below it hold more than
//       QV_SONDA_LIMITE_MIB together (default 4096) it clicks at once, or kills the command
//       when it has clicked already.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Relogio = std::chrono::steady_clock;

struct FecharDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct LiberarImagem {
  void operator()(XImage* i) const { XDestroyImage(i); }
};
using ImagemPtr = std::unique_ptr<XImage, LiberarImagem>;

int ignorar_erro(Display*, XErrorEvent*) { return 0; }

double ms_desde(Relogio::time_point inicio) {
  return std::chrono::duration<double, std::milli>(Relogio::now() - inicio).count();
}

pid_t iniciar(char** comando) {
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(comando[0], comando);
    std::perror("execvp");
    _exit(127);
  }
  return pid;
}

bool e_a_janela(Display* d, Window w) {
  char* nome = nullptr;
  if (!XFetchName(d, w, &nome) || !nome) return false;
  const bool sim = std::strcmp(nome, "Quorvaline") == 0;
  XFree(nome);
  return sim;
}

// The window named "Quorvaline" as it maps (the root's children are watched from before the start).
std::optional<Window> esperar_mapa(Display* d, pid_t pid) {
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MapNotify && e_a_janela(d, e.xmap.window)) return e.xmap.window;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return std::nullopt;
    usleep(1000);
  }
}

// A grab through shared memory: a full window costs well under a millisecond, where a plain
// XGetImage takes hundreds on a loaded machine and would miss short-lived frames.
class Captura {
 public:
  Captura(Display* d, int l, int a) : d_(d) {
    imagem_.reset(XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)),
                                  static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))), ZPixmap, nullptr,
                                  &segmento_, static_cast<unsigned>(l), static_cast<unsigned>(a)));
    if (!imagem_) return;
    segmento_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(imagem_->bytes_per_line) * static_cast<std::size_t>(a),
               IPC_CREAT | 0600);
    if (segmento_.shmid < 0) return;
    segmento_.shmaddr = imagem_->data = static_cast<char*>(shmat(segmento_.shmid, nullptr, 0));
    segmento_.readOnly = False;
    anexado_ = XShmAttach(d, &segmento_);
    XSync(d, False);
    shmctl(segmento_.shmid, IPC_RMID, nullptr);  // freed once both sides have let go
  }
  ~Captura() {
    if (anexado_) XShmDetach(d_, &segmento_);
    if (imagem_ && imagem_->data) shmdt(imagem_->data);
    if (imagem_) imagem_->data = nullptr;
  }
  Captura(const Captura&) = delete;
  Captura& operator=(const Captura&) = delete;

  // The image at x,y of the window, or null when the window cannot be read (not mapped).
  XImage* ler(Window w, int x, int y) {
    if (!anexado_ || !XShmGetImage(d_, w, imagem_.get(), x, y, AllPlanes)) return nullptr;
    return imagem_.get();
  }

 private:
  Display* d_;
  XShmSegmentInfo segmento_{};
  ImagemPtr imagem_;
  bool anexado_ = false;
};

int luz(unsigned long p) {
  const int r = static_cast<int>((p >> 16) & 0xff), g = static_cast<int>((p >> 8) & 0xff),
            b = static_cast<int>(p & 0xff);
  return (r * 299 + g * 587 + b * 114) / 1000;
}

// Light pixels: the text over the dark page, or a frame painted before the page's colour.
std::vector<bool> mascara(XImage* i) {
  std::vector<bool> m(static_cast<std::size_t>(i->width) * static_cast<std::size_t>(i->height));
  // A 24-bit screen's pixels are 32-bit words; reading them in place keeps a full-window grab cheap.
  const bool direto = i->bits_per_pixel == 32 && i->byte_order == LSBFirst;
  std::size_t n = 0;
  for (int y = 0; y < i->height; ++y) {
    const auto* linha =
        reinterpret_cast<const std::uint32_t*>(i->data + static_cast<std::ptrdiff_t>(y) * i->bytes_per_line);
    for (int x = 0; x < i->width; ++x) m[n++] = luz(direto ? linha[x] : XGetPixel(i, x, y)) >= 0xc0;
  }
  return m;
}

void gravar_ppm(XImage* i, const std::string& caminho) {
  std::ofstream f(caminho, std::ios::binary);
  f << "P6\n" << i->width << " " << i->height << "\n255\n";
  for (int y = 0; y < i->height; ++y)
    for (int x = 0; x < i->width; ++x) {
      const unsigned long p = XGetPixel(i, x, y);
      const char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                           static_cast<char>(p & 0xff)};
      f.write(rgb, 3);
    }
}

void encerrar(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

int clarao(Display* d, const std::string& saida, char** comando) {
  const pid_t pid = iniciar(comando);
  const auto janela = esperar_mapa(d, pid);
  if (!janela) {
    std::fprintf(stderr, "o launcher saiu sem abrir a janela\n");
    return 1;
  }
  const auto inicio = Relogio::now();
  XWindowAttributes atributos;
  if (!XGetWindowAttributes(d, *janela, &atributos)) return encerrar(pid), 1;
  Captura captura(d, atributos.width, atributos.height);
  int quadros = 0;
  double pior = 0;
  while (ms_desde(inicio) < 3000) {
    auto* imagem = captura.ler(*janela, 0, 0);
    if (!imagem) continue;
    ++quadros;
    const auto m = mascara(imagem);
    std::size_t claros = 0;
    for (bool b : m) claros += b;
    const double fracao = static_cast<double>(claros) / static_cast<double>(m.size());
    if (fracao > pior) pior = fracao;
    if (fracao > 0.5) {
      gravar_ppm(imagem, saida + "/clarao.ppm");
      std::fprintf(stderr, "quadro %d claro: %.0f%% dos pixels (%s/clarao.ppm)\n", quadros, fracao * 100,
                   saida.c_str());
      encerrar(pid);
      return 1;
    }
  }
  encerrar(pid);
  std::printf("%d quadros, o mais claro com %.1f%% de pixels claros\n", quadros, pior * 100);
  return quadros > 0 ? 0 : 1;
}

// A left click at x,y of the window, as the player's pointer gives it.
void clicar(Display* d, Window janela, int x, int y) {
  XWindowAttributes atributos;
  XGetWindowAttributes(d, janela, &atributos);
  Window filho;
  int rx = 0, ry = 0;
  XTranslateCoordinates(d, janela, atributos.root, x, y, &rx, &ry, &filho);
  XTestFakeMotionEvent(d, -1, rx, ry, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

struct Fim {
  double sumiu = -1;  // ms since the start at which the window went away; -1: it did not
  double fim = -1;    // ms since the start at which the process ended; -1: not by `limite`
};

// Waits for the process to end, noting when the window goes away, until `limite` ms since the
// start or until `vigiar`, called every 100 ms, says false.
Fim esperar_fim(Display* d, Window janela, pid_t pid, Relogio::time_point inicio, double limite,
                const std::function<bool()>& vigiar = {}) {
  Fim saida;
  auto proxima_vigia = Relogio::now();
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if ((e.type == UnmapNotify || e.type == DestroyNotify) && saida.sumiu < 0 &&
          (e.type == UnmapNotify ? e.xunmap.window : e.xdestroywindow.window) == janela)
        saida.sumiu = ms_desde(inicio);
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (ms_desde(inicio) > limite) return saida;
    if (vigiar && Relogio::now() >= proxima_vigia) {
      if (!vigiar()) return saida;
      proxima_vigia += std::chrono::milliseconds(100);
    }
    usleep(1000);
  }
  saida.fim = ms_desde(inicio);
  return saida;
}

// The command started and its window as it mapped, watched from then on for its going away.
struct Lancado {
  Relogio::time_point inicio;
  pid_t pid;
  Window janela;
  double mapa;  // ms since the start at which the window mapped
};

std::optional<Lancado> lancar(Display* d, char** comando) {
  const auto inicio = Relogio::now();
  const pid_t pid = iniciar(comando);
  const auto janela = esperar_mapa(d, pid);
  if (!janela) return std::fprintf(stderr, "o launcher saiu sem abrir a janela\n"), std::nullopt;
  const double mapa = ms_desde(inicio);
  XSelectInput(d, *janela, StructureNotifyMask);
  return Lancado{inicio, pid, *janela, mapa};
}

int medir(Display* d, const std::string& referencia, int x, int y, int l, int a, int cx, int cy,
          char** comando) {
  const long long inicio_unix = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  const auto lancado = lancar(d, comando);
  if (!lancado) return 1;
  const auto [inicio, pid, janela, mapa] = *lancado;

  std::ifstream ref_arquivo(referencia);
  if (!ref_arquivo) {
    usleep(20'000'000);
    Captura regiao(d, l, a);
    auto* imagem = regiao.ler(janela, x, y);
    if (!imagem) return encerrar(pid), 1;
    std::ofstream f(referencia);
    for (bool b : mascara(imagem)) f << (b ? '1' : '0');
    encerrar(pid);
    std::printf("referencia gravada\n");
    return 0;
  }
  std::string bits;
  ref_arquivo >> bits;
  std::size_t acesos = 0;
  for (char c : bits) acesos += c == '1';
  // Text edges over the animated background may flip a few pixels.
  const std::size_t tolerancia = acesos / 20 + 4;

  double pronto = -1;
  Captura regiao(d, l, a);
  while (pronto < 0 && ms_desde(inicio) < 60'000) {
    auto* imagem = regiao.ler(janela, x, y);
    if (!imagem) continue;
    const auto m = mascara(imagem);
    if (m.size() != bits.size()) return encerrar(pid), 1;
    std::size_t diferentes = 0;
    for (std::size_t i = 0; i < m.size(); ++i) diferentes += m[i] != (bits[i] == '1');
    if (diferentes <= tolerancia) pronto = ms_desde(inicio);
    usleep(2000);
  }
  if (pronto < 0) return std::fprintf(stderr, "a região não chegou à referência\n"), encerrar(pid), 1;

  // Let the page settle before the click, as a player would.
  usleep(1'000'000);
  clicar(d, janela, cx, cy);
  const double clique = ms_desde(inicio);
  const auto [sumiu, fim] = esperar_fim(d, janela, pid, inicio, clique + 30'000);
  if (fim < 0) return std::fprintf(stderr, "o launcher não saiu\n"), encerrar(pid), 1;
  std::printf("inicio_unix_ms %lld mapa %.1f pronto %.1f clique %.1f sumiu %.1f fim %.1f\n", inicio_unix,
              mapa, pronto, clique, sumiu, fim);
  return 0;
}

// A KiB field of /proc/PID/status ("VmRSS", or "VmHWM", its peak); 0 once the process is gone.
long kib_de(pid_t pid, std::string_view campo) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string linha; std::getline(status, linha);)
    if (linha.starts_with(campo) && linha.size() > campo.size() && linha[campo.size()] == ':')
      return std::atol(linha.c_str() + campo.size() + 1);
  return 0;
}

// Every process below `raiz` (the web view's processes), from the parent links in /proc.
std::vector<pid_t> descendentes(pid_t raiz) {
  std::vector<std::pair<pid_t, pid_t>> pais;  // pid, parent
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string nome = e.path().filename();
    if (nome.empty() || !std::all_of(nome.begin(), nome.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    std::ifstream stat(e.path() / "stat");
    std::string linha;
    std::getline(stat, linha);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const auto fecha = linha.rfind(')');
    if (fecha == std::string::npos || fecha + 4 >= linha.size()) continue;
    pais.emplace_back(std::atoi(nome.c_str()), std::atoi(linha.c_str() + fecha + 4));
  }
  std::vector<pid_t> saida{raiz};
  for (std::size_t i = 0; i < saida.size(); ++i)
    for (const auto& [p, pai] : pais)
      if (pai == saida[i]) saida.push_back(p);
  saida.erase(saida.begin());
  return saida;
}

int fechar_durante(Display* d, int espera_ms, int cx, int cy, char** comando) {
  const char* limite_texto = std::getenv("QV_SONDA_LIMITE_MIB");
  const long limite_kib = (limite_texto ? std::atol(limite_texto) : 4096) * 1024;
  const auto lancado = lancar(d, comando);
  if (!lancado) return 1;
  const auto [inicio, pid, janela, mapa] = *lancado;

  // The peaks so far; false once the processes hold more than the limit together.
  long casca = 0, filho = 0;
  const auto vigiar = [&] {
    casca = std::max(casca, kib_de(pid, "VmHWM"));
    long total = kib_de(pid, "VmRSS");
    for (pid_t p : descendentes(pid)) {
      filho = std::max(filho, kib_de(p, "VmHWM"));
      total += kib_de(p, "VmRSS");
    }
    return total <= limite_kib;
  };
  bool limite = false;
  while (ms_desde(inicio) < mapa + espera_ms) {
    if (!vigiar()) {
      limite = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return std::fprintf(stderr, "o launcher saiu antes do clique\n"), 1;
    usleep(100'000);
  }

  clicar(d, janela, cx, cy);
  const double clique = ms_desde(inicio);
  const auto [sumiu, fim] = esperar_fim(d, janela, pid, inicio, clique + 60'000, [&] {
    if (vigiar()) return true;
    limite = true;
    return false;
  });
  if (fim < 0) encerrar(pid);
  std::printf("mapa %.1f casca_mib %.1f filho_mib %.1f limite %s clique %.1f sumiu %.1f fim %.1f\n", mapa,
              casca / 1024.0, filho / 1024.0, limite ? "sim" : "nao", clique, sumiu, fim);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int separador = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--") == 0) {
      separador = i;
      break;
    }
  if (separador == 0 || separador + 1 >= argc)
    return std::fprintf(stderr, "uso: veja o início de sonda.cpp\n"), 2;
  std::unique_ptr<Display, FecharDisplay> d(XOpenDisplay(nullptr));
  if (!d) return std::fprintf(stderr, "sem display\n"), 2;
  XSetErrorHandler(ignorar_erro);
  // Watch the root's children before the command exists, so its map is never missed.
  XSelectInput(d.get(), DefaultRootWindow(d.get()), SubstructureNotifyMask);
  XSync(d.get(), False);
  char** comando = argv + separador + 1;
  const std::string modo = argv[1];
  if (modo == "clarao" && separador == 3) return clarao(d.get(), argv[2], comando);
  if (modo == "fechar_durante" && separador == 5)
    return fechar_durante(d.get(), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), comando);
  if (modo == "medir" && separador == 9)
    return medir(d.get(), argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                 std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]), comando);
  std::fprintf(stderr, "uso: veja o início de sonda.cpp\n");
  return 2;
}
