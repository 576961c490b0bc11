/*
 * Parses the updater settings JSON into a `ConfiguracaoUpdater` with the `json::Leitor` reader.
 * `ler_ajustes_updater` lists the top-level keys as `json::Campo` entries, two of which hand off
 * to the endpoint-list and windows helpers. `json::ler_registro` drives the reader through the
 * object, `leitor.fim()` then requires the input to end, and `validar_configuracao_updater` runs
 * last. The helpers write straight into the configuration being built; it is returned only when
 * every step succeeds.
 */
#include "casca/nucleo/ajustes_updater.hpp"

#include "patcher/autoatualizacao/updater.hpp"
#include "patcher/json/leitor.hpp"

namespace qv::casca {

namespace {

// `proximo_elemento` yields an error, false at the array's end, or true before each element.
// Strings are appended in order. An empty array is still read to its close, and only then refused.
json::Resultado<void> ler_endpoints(json::Leitor& l, std::vector<std::string>& destino) {
  if (auto r = l.abrir_lista("a sequence"); !r) return r;
  for (;;) {
    auto outro = l.proximo_elemento();
    if (!outro) return std::unexpected(outro.error());
    if (!*outro) break;
    auto texto = l.ler_texto();
    if (!texto) return std::unexpected(texto.error());
    destino.push_back(std::move(*texto));
  }
  if (auto r = l.fechar_lista(); !r) return r;
  if (destino.empty())
    return std::unexpected(l.erro("invalid value: empty sequence, expected at least one endpoint"));
  return {};
}

json::Resultado<void> ler_windows(json::Leitor& l, ModoInstalacao& modo) {
  // The key is optional (the `false` flag), so an absent "installMode" leaves this starting value
  // and the mode becomes passive.
  std::string texto = "passive";
  const json::Campo campos[] = {json::campo_texto("installMode", false, texto)};
  if (auto r = json::ler_registro(l, "struct WindowsConfig", campos); !r) return r;
  if (texto == "passive")
    modo = ModoInstalacao::passivo;
  else if (texto == "quiet")
    modo = ModoInstalacao::silencioso;
  else if (texto == "basicUi")
    modo = ModoInstalacao::basico;
  else
    return std::unexpected(
        l.erro("unknown variant `" + texto + "`, expected one of `basicUi`, `quiet`, `passive`"));
  return {};
}

}  // namespace

std::expected<ConfiguracaoUpdater, std::string> ler_ajustes_updater(std::string_view texto) {
  ConfiguracaoUpdater c;
  json::Leitor leitor(texto);
  // The boolean in each field marks it as required, so a missing "endpoints" or "pubkey" fails the
  // read.
  const json::Campo campos[] = {
      json::campo_booleano("dangerousInsecureTransportProtocol", false, c.transporte_inseguro),
      {"endpoints", true, [&](json::Leitor& l) { return ler_endpoints(l, c.endpoints); }},
      json::campo_texto("pubkey", true, c.pubkey),
      {"windows", false, [&](json::Leitor& l) { return ler_windows(l, c.modo); }},
  };
  if (auto r = json::ler_registro(leitor, "struct Config", campos); !r) return std::unexpected(r.error());
  // Rejects anything left after the object.
  if (auto r = leitor.fim(); !r) return std::unexpected(r.error());
  // The component's start-up check: a plain-HTTP feed address needs the insecure-transport switch.
  if (auto valida = validar_configuracao_updater(c); !valida) return std::unexpected(valida.error());
  return c;
}

}  // namespace qv::casca
