#pragma once

#include <string>
#include <vector>

namespace qv {

// How the downloaded installer runs: the "windows" → "installMode" setting.
enum class ModoInstalacao { passivo, silencioso, basico };

// The self-updater's settings, as the configuration's "updater" object holds them. Only
// the four keys the configuration sets are read from it; the rest keep their defaults.
struct ConfiguracaoUpdater {
  std::vector<std::string> endpoints;              // "endpoints": feed addresses, tried in order
  std::string pubkey;                              // "pubkey": Base64 of a minisign public-key text
  bool transporte_inseguro = false;                // "dangerousInsecureTransportProtocol"
  ModoInstalacao modo = ModoInstalacao::passivo;   // "windows" → "installMode"
  std::vector<std::string> argumentos_instalador;  // "installerArgs": none here
  bool exigir_versao_assinada = false;             // "requireSignedVersion": off
  bool permitir_rebaixamento = false;              // "allowDowngrades": off
};

}  // namespace qv
