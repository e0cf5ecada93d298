// Progress of an installation: a fraction of the work and a message, sent to whoever started it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "i18n/i18n.h"
#include "runtime/channel.h"

namespace zalveth::actions {

struct ProgressReport {
  float fraction = 0;
  std::string message;
};

using ProgressSender = runtime::Sender<ProgressReport>;

/// Sends `fraction` with the message of `key`, translated now in the active locale. A receiver
/// that is gone is no reason to stop an installation, so a failed send is ignored.
void report(const ProgressSender& sender, float fraction, std::string_view key,
            std::initializer_list<i18n::Arg> values = {});

/// The same with a fixed text.
void report_text(const ProgressSender& sender, float fraction, std::string message);

}  // namespace zalveth::actions
