# The launcher's identity, the same for every operator: the generated header, the desktop
# entry, the install rules and the build's scripts take it from here.
set(QV_PRODUTO "Quorvaline")
set(QV_DESCRICAO "Launcher com autopatcher do ${QV_PRODUTO}")
set(QV_EXECUTAVEL "quorvaline-launcher")  # also the package's name

# Built-in values that an operator sets for their own launcher. Each is a cache
# variable so a build (or a test) can point the launcher at its own servers and keys.

set(QV_URL_PATCH_PADRAO "http://patch.quorvaline.example/patch" CACHE STRING
  "Default patch server base address (http URL, path /patch, no trailing slash); QUORVALINE_PATCH_URL overrides it at run time")
set(QV_ENDERECO_SERVIDOR "203.0.113.10:7171" CACHE STRING
  "Game server address probed by status_servidor (IPv4 address with :7171)")
# The default keys below are public halves of throw-away key pairs: a launcher built
# with them accepts nothing. Operators set their own.
set(QV_CHAVE_MANIFESTO "9Qm1jUmtcUhYG4UA9ZAxgqstdScHF8+6zmxuYmgvTik=" CACHE STRING
  "Ed25519 public key that signs manifest.json (44 characters of standard Base64)")
# The feed lives on the patch server: by default its base address + "/launcher/latest.json".
set(QV_UPDATER_ENDPOINT "${QV_URL_PATCH_PADRAO}/launcher/latest.json" CACHE STRING
  "Launcher update feed address")
set(QV_UPDATER_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEFFNUVBODFCQzU1ODkzQjgKUldTNGsxakZHNmhlcnRCdkZ3Nmk4bDFuMlJGanZyVlJ2bCs4d0l5VHcwdFAveS9lam95N01ldkwK" CACHE STRING
  "Minisign public key of the launcher installers: standard Base64 of the whole public-key file's text")
set(QV_IDENTIFICADOR "br.com.vertiqon.quorvaline.launcher" CACHE STRING
  "Application identifier (reverse domain name)")
# It names files and goes as it is into C++ and ninja text, so it is held to the form that
# desktop entries and D-Bus names share: two or more labels of letters, digits, "_" and "-",
# none starting with a digit, separated by dots, at most 255 characters.
string(LENGTH "${QV_IDENTIFICADOR}" qv_comprimento)
if(NOT QV_IDENTIFICADOR MATCHES "^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"
    OR qv_comprimento GREATER 255)
  message(FATAL_ERROR "QV_IDENTIFICADOR is not a reverse domain name (two or more labels of letters, "
    "digits, _ and -, none starting with a digit, separated by dots, at most 255 characters): "
    "\"${QV_IDENTIFICADOR}\"")
endif()
# The feed's platform keys: "<alvo>-<arquitetura>-<tipo>", then "<alvo>-<arquitetura>". An empty
# installer kind means none is recorded, and only the second key is tried.
set(QV_UPDATER_ALVO "windows" CACHE STRING "Self-updater operating-system target")
set(QV_UPDATER_ARQUITETURA "x86_64" CACHE STRING "Self-updater architecture")
set(QV_UPDATER_TIPO_INSTALADOR "nsis" CACHE STRING "Installer kind recorded for this build")

# The files built into the executable: the page, and the icons that stand in for its resources.
set(QV_DIR_UI ${PROJECT_SOURCE_DIR}/ui CACHE PATH "Folder of the embedded page")
set(QV_DIR_ICONES ${PROJECT_SOURCE_DIR}/icons CACHE PATH "Folder of the application icons")
set(QV_ICONE ${QV_DIR_ICONES}/icon.ico)  # the window icon and the icon group's images
