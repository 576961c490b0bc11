/*
 * Reads the updater settings from JSON text into a ConfiguracaoUpdater, or builds them from the
 * build-time defaults. Each setting is a json::Campo whose lambda writes through a reference to
 * the local `c`, and json::ler_registro walks the record, dispatching each key to its field. The
 * nested `windows` settings use a second field table the same way, reached from the first.
 */
#include "patcher/configuracao_updater.hpp"

#include <array>

#include "configuracao_build.hpp"
#include "patcher/json_leitura.hpp"

namespace qv {

namespace {

using json::Campo;
using json::Leitor;
using json::Resultado;

// `destino` is cleared only once the opening bracket was read; a failure on a later element leaves
// it cleared and partly filled.
Resultado<void> ler_textos(Leitor& l, std::vector<std::string>& destino) {
  if (auto r = l.abrir_lista("a sequence"); !r) return r;
  destino.clear();
  for (;;) {
    auto ha = l.proximo_elemento();
    if (!ha) return std::unexpected(ha.error());
    if (!*ha) break;
    auto texto = l.ler_texto();
    if (!texto) return std::unexpected(texto.error());
    destino.push_back(std::move(*texto));
  }
  return l.fechar_lista();
}

Resultado<void> ler_booleano(Leitor& l, bool& destino) {
  auto valor = l.ler_booleano();
  if (!valor) return std::unexpected(valor.error());
  destino = *valor;
  return {};
}

// Maps the three accepted names to the mode; any other string, e.g. "full", fails with a message
// listing them, and `destino` keeps its value.
Resultado<void> ler_modo(Leitor& l, ModoInstalacao& destino) {
  auto texto = l.ler_texto();
  if (!texto) return std::unexpected(texto.error());
  if (*texto == "passive") {
    destino = ModoInstalacao::passivo;
  } else if (*texto == "quiet") {
    destino = ModoInstalacao::silencioso;
  } else if (*texto == "basic") {
    destino = ModoInstalacao::basico;
  } else {
    return std::unexpected(
        l.erro("unknown variant `" + *texto + "`, expected one of `passive`, `quiet`, `basic`"));
  }
  return {};
}

}  // namespace

// Defaults from the build configuration: one endpoint, the built-in key, insecure transport
// allowed and passive install mode; the remaining fields keep their member defaults.
ConfiguracaoUpdater configuracao_updater_padrao() {
  ConfiguracaoUpdater c;
  c.endpoints = {std::string(config::UPDATER_ENDPOINT)};
  c.pubkey = std::string(config::UPDATER_PUBKEY);
  c.transporte_inseguro = true;
  c.modo = ModoInstalacao::passivo;
  return c;
}

std::expected<ConfiguracaoUpdater, std::string> ler_configuracao_updater(std::string_view texto) {
  ConfiguracaoUpdater c;
  // Declared before `campos` because the `windows` lambda there captures this array by reference;
  // both tables only write into `c`.
  const std::array windows{
      Campo{"installMode", false, [&](Leitor& l) { return ler_modo(l, c.modo); }},
      Campo{"installerArgs", false, [&](Leitor& l) { return ler_textos(l, c.argumentos_instalador); }},
  };
  // Only `endpoints` and `pubkey` are required. ler_registro skips unknown keys and fails on a
  // repeated known one.
  const std::array campos{
      Campo{"endpoints", true, [&](Leitor& l) { return ler_textos(l, c.endpoints); }},
      Campo{"pubkey", true,
            [&](Leitor& l) -> Resultado<void> {
              auto chave = l.ler_texto();
              if (!chave) return std::unexpected(chave.error());
              c.pubkey = std::move(*chave);
              return {};
            }},
      Campo{"dangerousInsecureTransportProtocol", false,
            [&](Leitor& l) { return ler_booleano(l, c.transporte_inseguro); }},
      Campo{"requireSignedVersion", false,
            [&](Leitor& l) { return ler_booleano(l, c.exigir_versao_assinada); }},
      Campo{"allowDowngrades", false, [&](Leitor& l) { return ler_booleano(l, c.permitir_rebaixamento); }},
      Campo{"windows", false,
            [&](Leitor& l) { return json::ler_registro(l, "the windows settings", windows); }},
  };
  Leitor l(texto);
  if (auto r = json::ler_registro(l, "the updater settings", campos); !r) return std::unexpected(r.error());
  // Anything but white space after the record fails, so two objects in a row are refused.
  if (auto r = l.fim(); !r) return std::unexpected(r.error());
  return c;
}

}  // namespace qv
