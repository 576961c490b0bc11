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

// The player's text for why `pasta`, or the folder on the way to it that the refusal names,
// cannot be used.
std::string texto_da_recusa(const PastaAlheia& recusa, const std::filesystem::path& pasta) {
  const std::string onde = recusa.onde.string();
  switch (recusa.motivo) {
    case MotivoPastaAlheia::nao_criada:
      return "Não consegui criar " + pasta.string() + ": " + recusa.erro;
    case MotivoPastaAlheia::ilegivel:
      return "Não consegui abrir " + pasta.string() + ": " + recusa.erro;
    case MotivoPastaAlheia::nao_e_pasta:
      return "Não posso usar " + pasta.string() + ": não é uma pasta.";
    case MotivoPastaAlheia::de_outro:
      return "Não posso usar " + pasta.string() + ": pertence a outro usuário.";
    case MotivoPastaAlheia::aberta_a_outros:
      return "Não posso usar " + pasta.string() + ": outros usuários podem escrever nela.";
    case MotivoPastaAlheia::caminho_com_link:
      return "Não posso usar " + onde + ": é um link simbólico.";
    case MotivoPastaAlheia::caminho_sem_pasta:
      return "Não posso usar " + onde + ": não é uma pasta.";
    case MotivoPastaAlheia::caminho_de_outro:
      return "Não posso usar " + onde + ": pertence a outro usuário.";
    case MotivoPastaAlheia::caminho_aberto:
      return "Não posso usar " + onde + ": outros usuários podem trocar o que há nela.";
  }
  std::abort();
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

std::expected<std::filesystem::path, std::string> resolver_pasta_temporaria_conferida(
    const AmbienteDados& ambiente) {
  const std::filesystem::path temporaria = resolver_pasta_temporaria(ambiente);
  auto conferida = conferir_caminho(temporaria, ambiente.usuario);
  if (conferida) return temporaria;
  // Nothing here was to be created: a missing or unreadable folder gets the system's text
  // alone, as creating something in it would.
  if (conferida.error().motivo == MotivoPastaAlheia::nao_criada)
    return std::unexpected(conferida.error().erro);
  return std::unexpected(texto_da_recusa(conferida.error(), temporaria));
}

std::expected<std::filesystem::path, std::string> pasta_temporaria_conferida() {
  return resolver_pasta_temporaria_conferida(ambiente_do_processo());
}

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
  if (!conferida) return std::unexpected(texto_da_recusa(conferida.error(), propria));
  return propria;
}

std::expected<std::filesystem::path, std::string> pasta_dados(std::string_view nome) {
  return resolver_pasta_dados(ambiente_do_processo(), nome);
}

}  // namespace qv
