# The self-update's readers: the feed document, versions, dates, minisign keys and signatures.
qv_alvo_fuzz(fuzz_updater ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_updater.cpp
  ${QV_MOTOR}/feed_updater.cpp ${QV_MOTOR}/json_leitura.cpp ${QV_MOTOR}/minisign.cpp
  ${QV_MOTOR}/versao_semantica.cpp ${QV_MOTOR}/utf8.cpp ${QV_MOTOR}/base64.cpp ${QV_MOTOR}/assinatura.cpp)
target_link_libraries(fuzz_updater PRIVATE CURL::libcurl)
