/*
 * Both kinds of message, translated and fixed, leave through the single send in report_text.
 */
#include "actions/progress.h"

namespace zalveth::actions {

void report(const ProgressSender& sender, float fraction, std::string_view key,
            std::initializer_list<i18n::Arg> values) {
  report_text(sender, fraction, i18n::translate(key, values));
}

// The message is taken by value, so a temporary moves into the report uncopied.
void report_text(const ProgressSender& sender, float fraction, std::string message) {
  (void)sender.send(ProgressReport{fraction, std::move(message)});
}

}  // namespace zalveth::actions
