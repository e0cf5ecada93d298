# Every C++ source the build compiles, one list per target group: one file per line, sorted,
# the files at the top of a folder before its sub-folders. Named here rather than globbed, so that
# an editor's lock or backup file (src/.#foo.cc, src/foo.cc~) never gets compiled; a new .cc file
# goes into the list of its group. Programs of a single file (src/main.cpp, tools/*.cc, the
# bench/*_driver.cc programs) name it where they are defined.
#
# ZALVETH_CORE_SOURCES            zalveth_core: everything in src/ but the entry point, the tests
#                                 and the window's code; it keeps the loader that opens the module
# ZALVETH_UNIT_TESTS              zalveth_unit_tests: the core's tests, beside their code
# ZALVETH_WINDOW_SOURCES          zalveth_window: the window's code, which builds into the module
# ZALVETH_WINDOW_ENTRY            the window module's one exported entry point
# ZALVETH_WINDOW_TESTS            zalveth_window_tests: the window's tests, beside their code
# ZALVETH_TESTING_SOURCES         zalveth_testing: the tests' shared helpers
# ZALVETH_WINDOW_TESTING_SOURCES  zalveth_window_testing: the helpers that need ImGui
# ZALVETH_E2E_TESTS               zalveth_e2e_tests: the tests that run the built program
# ZALVETH_MIRROR_SOURCES          zalveth-mirror: the local mirror of the remote services

set(ZALVETH_CORE_SOURCES
  src/base64.cc
  src/error.cc
  src/fd_io.cc
  src/settings.cc
  src/sha1.cc
  src/temporary_name.cc
  src/text.cc
  src/utf8.cc
  src/zip_library.cc

  src/actions/client.cc
  src/actions/files.cc
  src/actions/jar.cc
  src/actions/launch_jar.cc
  src/actions/mmc_pack.cc
  src/actions/mmc_patch.cc
  src/actions/profiles.cc
  src/actions/progress.cc
  src/actions/server.cc
  src/actions/server_run.cc
  src/actions/writer.cc
  src/actions/zip_read.cc

  src/i18n/i18n.cc

  src/log/log.cc

  src/net/charset.cc
  src/net/client.cc
  src/net/curl_library.cc
  src/net/decode.cc
  src/net/manifest.cc
  src/net/maven.cc
  src/net/meta.cc
  src/net/requests.cc
  src/net/services.cc
  src/net/transfer_loop.cc
  src/net/url_template.cc

  src/platform/browser.cc
  src/platform/clipboard.cc
  src/platform/locale.cc
  src/platform/tool.cc

  src/runtime/runtime.cc
  src/runtime/task.cc

  src/ui/locations.cc

  src/ui/cli/cli.cc
  src/ui/cli/install.cc
  src/ui/cli/listings.cc
  src/ui/cli/progress_bar.cc

  # The loader that opens the window module (the rest of src/ui/gui/ is the window's).
  src/ui/gui/gui.cc
)

set(ZALVETH_UNIT_TESTS
  src/base64_test.cc
  src/error_test.cc
  src/fd_io_test.cc
  src/sha1_test.cc
  src/temporary_name_test.cc
  src/text_test.cc
  src/utf8_test.cc
  src/zip_library_test.cc

  src/actions/client_test.cc
  src/actions/jar_test.cc
  src/actions/launch_jar_test.cc
  src/actions/mmc_pack_test.cc
  src/actions/mmc_patch_test.cc
  src/actions/profiles_test.cc
  src/actions/writer_test.cc

  src/i18n/catalogue_test.cc
  src/i18n/i18n_test.cc

  src/net/client_test.cc
  src/net/curl_library_test.cc
  src/net/decode_test.cc
  src/net/requests_test.cc

  src/platform/browser_test.cc
  src/platform/clipboard_test.cc
  src/platform/locale_test.cc

  src/runtime/channel_test.cc
  src/runtime/join_set_test.cc
  src/runtime/runtime_test.cc
  src/runtime/task_test.cc

  src/ui/locations_test.cc

  src/ui/cli/cli_test.cc
  src/ui/cli/progress_bar_test.cc
)

# The window's code: src/ui/gui/ but the loader, the system-font loader, and the platform code
# that needs GTK or fontconfig.
set(ZALVETH_WINDOW_SOURCES
  src/platform/fontconfig_fonts.cc
  src/platform/gtk_dialogs.cc

  src/ui/font_loader.cc

  src/ui/gui/app.cc
  src/ui/gui/dialogs.cc
  src/ui/gui/form.cc
  src/ui/gui/frame.cc
  src/ui/gui/install.cc
  src/ui/gui/language.cc
  src/ui/gui/picker.cc
  src/ui/gui/platform_desktop.cc
  src/ui/gui/progress.cc
  src/ui/gui/result.cc
  src/ui/gui/shell.cc
  src/ui/gui/version_row.cc
  src/ui/gui/window_main.cc
)

# The window tests run the window road without the entry point.
set(ZALVETH_WINDOW_ENTRY
  src/ui/gui/window_entry.cc
)

set(ZALVETH_WINDOW_TESTS
  src/platform/fontconfig_fonts_test.cc
  src/platform/gtk_dialogs_test.cc

  src/ui/font_loader_test.cc

  src/ui/gui/app_test.cc
  src/ui/gui/dialogs_test.cc
  src/ui/gui/form_test.cc
  src/ui/gui/install_test.cc
  src/ui/gui/language_test.cc
  src/ui/gui/shell_test.cc
)

set(ZALVETH_TESTING_SOURCES
  tests/support/log_capture.cc
  tests/support/mirror.cc
  tests/support/process.cc
  tests/support/tmpfs.cc
  tests/support/xvfb.cc
  tests/support/zip_reading.cc
)

set(ZALVETH_WINDOW_TESTING_SOURCES
  tests/support/fake_desktop.cc
  tests/support/frame_harness.cc
)

set(ZALVETH_E2E_TESTS
  tests/cli_install_test.cc
  tests/cli_listings_test.cc
  tests/cli_test.cc
  tests/download_faults_test.cc
  tests/faults_test.cc
  tests/install_requests_test.cc
  tests/mirror_test.cc
  tests/net_fetch_test.cc
  tests/server_install_test.cc
  tests/server_launcher_test.cc
  tests/server_run_test.cc
  tests/startup_test.cc
  tests/window_form_test.cc
  tests/window_install_test.cc
  tests/window_test.cc
)

# The mirror hashes the game server jar it serves with the program's own SHA-1 and fills its
# templates with the program's replace_all.
set(ZALVETH_MIRROR_SOURCES
  src/sha1.cc
  src/text.cc

  tests/mirror/mirror_main.cc
  tests/mirror/placeholder_jar.cc
  tests/mirror/world.cc
)

foreach(group CORE_SOURCES UNIT_TESTS WINDOW_SOURCES WINDOW_ENTRY WINDOW_TESTS TESTING_SOURCES
              WINDOW_TESTING_SOURCES E2E_TESTS MIRROR_SOURCES)
  list(TRANSFORM ZALVETH_${group} PREPEND ${CMAKE_SOURCE_DIR}/)
endforeach()

# A source left out of every list would never be compiled, and a test left out would never run:
# every .cc under src/ and tests/ with a plain name (letters, digits, '_') must be in a list above
# or be a single-file program named where it is defined. Editors' lock and backup files do not
# have plain names, so they stay out of this check as they stay out of the build.
file(GLOB_RECURSE ZALVETH_FOUND_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/*.cc ${CMAKE_SOURCE_DIR}/tests/*.cc)
list(FILTER ZALVETH_FOUND_SOURCES INCLUDE REGEX "(^|/)[a-z0-9_]+\\.cc$")
set(ZALVETH_LISTED_SOURCES ${ZALVETH_CORE_SOURCES} ${ZALVETH_UNIT_TESTS} ${ZALVETH_WINDOW_SOURCES}
  ${ZALVETH_WINDOW_ENTRY} ${ZALVETH_WINDOW_TESTS} ${ZALVETH_TESTING_SOURCES}
  ${ZALVETH_WINDOW_TESTING_SOURCES} ${ZALVETH_E2E_TESTS} ${ZALVETH_MIRROR_SOURCES})
foreach(found ${ZALVETH_FOUND_SOURCES})
  if(NOT found IN_LIST ZALVETH_LISTED_SOURCES AND NOT found MATCHES "/tests/fixtures/")
    file(RELATIVE_PATH found ${CMAKE_SOURCE_DIR} ${found})
    message(FATAL_ERROR "${found} is in no source list of cmake/sources.cmake: add it to its group")
  endif()
endforeach()
