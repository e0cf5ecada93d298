# The built-in server launcher: Java 8 class files compiled from launcher/, packed into a jar with
# fixed time stamps, and compiled into the program as zalveth::actions::server::SERVER_LAUNCHER_JAR.
add_executable(zalveth-pack-jar ${CMAKE_SOURCE_DIR}/tools/pack_jar.cc)
target_compile_options(zalveth-pack-jar PRIVATE ${ZALVETH_WARNINGS})
target_link_libraries(zalveth-pack-jar PRIVATE PkgConfig::LIBZIP)

# Named, not globbed, so that an editor's lock or backup file never reaches javac.
set(ZALVETH_LAUNCHER_SOURCES
  ${CMAKE_SOURCE_DIR}/launcher/src/net/zalvethmc/server_launcher/ServerLauncher.java)
set(ZALVETH_LAUNCHER_DIR ${CMAKE_BINARY_DIR}/server_launcher)
set(ZALVETH_LAUNCHER_JAR ${ZALVETH_LAUNCHER_DIR}/server_launcher.jar)
add_custom_command(
  OUTPUT ${ZALVETH_LAUNCHER_JAR}
  # A fresh class directory each time, so a removed source leaves no stale class in the jar.
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZALVETH_LAUNCHER_DIR}/classes
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZALVETH_LAUNCHER_DIR}/classes
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -encoding UTF-8 -Xlint:all -Xlint:-options -Werror
          -d ${ZALVETH_LAUNCHER_DIR}/classes ${ZALVETH_LAUNCHER_SOURCES}
  COMMAND zalveth-pack-jar ${ZALVETH_LAUNCHER_JAR} ${ZALVETH_LAUNCHER_DIR}/classes
          net.zalvethmc.server_launcher.ServerLauncher
  DEPENDS ${ZALVETH_LAUNCHER_SOURCES} zalveth-pack-jar
  COMMENT "Building the server launcher jar"
  VERBATIM)
zalveth_embed(${CMAKE_BINARY_DIR}/generated/server_launcher_jar.cc zalveth::actions::server
              ${ZALVETH_LAUNCHER_JAR})
list(APPEND ZALVETH_GENERATED_SOURCES ${CMAKE_BINARY_DIR}/generated/server_launcher_jar.cc)
