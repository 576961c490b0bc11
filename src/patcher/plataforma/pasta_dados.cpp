#include "patcher/plataforma/pasta_dados.hpp"

#include <unistd.h>

#include <cstdlib>

#include "patcher/plataforma/usuario.hpp"

namespace qv {

namespace {

std::optional<std::string> variavel(const char* nome) {
  if (const char* valor = std::getenv(nome)) return std::string(valor);
  return std::nullopt;
}

// The one rule for a value that names a folder: only an absolute path counts.
std::optional<std::filesystem::path> absoluta(const std::optional<std::string>& valor) {
  if (!valor || valor->empty() || valor->front() != '/') return std::nullopt;
  return std::filesystem::path(*valor);
}

}  // namespace

AmbienteDados ambiente_do_processo() {
  const uid_t usuario = ::geteuid();
  // TMPDIR alone names the temporary folder, as POSIX says; the library's own lookup would
  // also take TMP, TEMP or TEMPDIR, and a relative value as it is.
  return AmbienteDados{
      .localappdata = variavel("LOCALAPPDATA"),
      .xdg_data_home = variavel("XDG_DATA_HOME"),
      .home = variavel("HOME"),
      .home_registrada = [usuario] { return pasta_pessoal_registrada(usuario); },
      .tmpdir = variavel("TMPDIR"),
      .usuario = usuario,
  };
}

std::filesystem::path resolver_pasta_temporaria(const AmbienteDados& ambiente) {
  return absoluta(ambiente.tmpdir).value_or(ambiente.temporaria_padrao);
}

std::filesystem::path pasta_temporaria() { return resolver_pasta_temporaria(ambiente_do_processo()); }

std::expected<std::filesystem::path, std::string> resolver_pasta_dados(const AmbienteDados& ambiente,
                                                                       std::string_view nome) {
  if (auto local = absoluta(ambiente.localappdata)) return *local / nome;
  if (auto xdg = absoluta(ambiente.xdg_data_home)) return *xdg / nome;
  auto home = absoluta(ambiente.home);
  if (!home && ambiente.home_registrada) home = absoluta(ambiente.home_registrada());
  if (home) return *home / ".local/share" / nome;

  // No home: the temporary folder is shared by every user, so the name alone proves nothing.
  const std::filesystem::path temporaria = resolver_pasta_temporaria(ambiente);
  const std::filesystem::path propria =
      temporaria / (std::string(nome) + "-" + std::to_string(ambiente.usuario));
  auto conferida = garantir_pasta_propria(propria, ambiente.usuario);
  if (conferida) return propria;
  const std::string onde = conferida.error().onde.string();
  switch (conferida.error().motivo) {
    case MotivoPastaAlheia::nao_criada:
      return std::unexpected("Não consegui criar " + propria.string() + ": " + conferida.error().erro);
    case MotivoPastaAlheia::ilegivel:
      return std::unexpected("Não consegui abrir " + propria.string() + ": " + conferida.error().erro);
    case MotivoPastaAlheia::nao_e_pasta:
      return std::unexpected("Não posso usar " + propria.string() + ": não é uma pasta.");
    case MotivoPastaAlheia::de_outro:
      return std::unexpected("Não posso usar " + propria.string() + ": pertence a outro usuário.");
    case MotivoPastaAlheia::aberta_a_outros:
      return std::unexpected("Não posso usar " + propria.string() + ": outros usuários podem escrever nela.");
    case MotivoPastaAlheia::caminho_com_link:
      return std::unexpected("Não posso usar " + onde + ": é um link simbólico.");
    case MotivoPastaAlheia::caminho_sem_pasta:
      return std::unexpected("Não posso usar " + onde + ": não é uma pasta.");
    case MotivoPastaAlheia::caminho_de_outro:
      return std::unexpected("Não posso usar " + onde + ": pertence a outro usuário.");
    case MotivoPastaAlheia::caminho_aberto:
      return std::unexpected("Não posso usar " + onde + ": outros usuários podem trocar o que há nela.");
  }
  std::abort();
}

std::expected<std::filesystem::path, std::string> pasta_dados(std::string_view nome) {
  return resolver_pasta_dados(ambiente_do_processo(), nome);
}

}  // namespace qv
