# Which of the sources under src/ are the window's: they build into the window module, never into
# the core. Everything under src/ui/gui/ but the loader gui.cc (which opens the module and stays in
# the core), the system-font loader, and the platform code that needs GTK or fontconfig.
set(ZALVETH_WINDOW_SOURCE_REGEX "/src/(ui/gui/|ui/font_loader|platform/(gtk|fontconfig)_)")
set(ZALVETH_WINDOW_LOADER ${CMAKE_SOURCE_DIR}/src/ui/gui/gui.cc)
# The module's one exported entry point; the window tests run the window road without it.
set(ZALVETH_WINDOW_ENTRY ${CMAKE_SOURCE_DIR}/src/ui/gui/window_entry.cc)
