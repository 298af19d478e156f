# Libraries behind the value objects (JSON on RapidJSON, XML on libxml2/libxslt, gzip on
# zlib, time zones on ICU, base64 on Boost) and the private headers shared by their sources.
find_package(LibXml2 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
find_package(Boost REQUIRED)
target_include_directories(Qzbase PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${RAPIDJSON_INCLUDE_DIR})
target_link_libraries(Qzbase PRIVATE LibXml2::LibXml2 PkgConfig::LIBXSLT ZLIB::ZLIB ICU::uc ICU::i18n Boost::headers)
# The JSON object model is private to the library: its sources call each other directly.
file(GLOB qzbase_json_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/json/*.cpp)
set_source_files_properties(${qzbase_json_sources} PROPERTIES COMPILE_OPTIONS -fvisibility=hidden)
# Document fetches over http and https.
find_package(CURL REQUIRED)
target_link_libraries(Qzbase PRIVATE CURL::libcurl)
# Password encryption (AES-256-GCM).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
target_link_libraries(Qzbase PRIVATE OpenSSL::Crypto)
# GDAL's drivers are registered in one place for every library and program (GdalDrivers.h).
find_package(GDAL REQUIRED)
target_link_libraries(Qzbase PRIVATE GDAL::GDAL)
