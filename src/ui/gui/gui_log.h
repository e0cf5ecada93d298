// The logger every record of the window goes to.
#pragma once

#include <string_view>

#include "log/log.h"

namespace zalveth::ui::gui {

inline constexpr std::string_view GUI_TARGET = "zalveth_installer::ui::gui";

/// The logger of the target `zalveth_installer::ui::gui`.
inline spdlog::logger& gui_logger() { return log::logger(GUI_TARGET); }

}  // namespace zalveth::ui::gui
