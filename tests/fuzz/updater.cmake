# The self-update's readers: the feed document, versions, dates, minisign keys and signatures.
qv_alvo_fuzz(fuzz_updater ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_updater.cpp
  ${QV_MOTOR}/autoatualizacao/feed.cpp ${QV_MOTOR}/json/leitor.cpp ${QV_MOTOR}/autoatualizacao/minisign.cpp
  ${QV_MOTOR}/autoatualizacao/versao_semantica.cpp ${QV_MOTOR}/base/utf8.cpp ${QV_MOTOR}/base/base64.cpp ${QV_MOTOR}/cripto/ed25519.cpp)
target_link_libraries(fuzz_updater PRIVATE CURL::libcurl)
