#pragma once
// The status bar's traffic counters.

#include <QString>

namespace lumero {

// n bytes as "n байт", "n/1024 Кб" above 2000, "n/1048576 Мб" above 2000000.
QString TrafficText(unsigned n);
// "received / sent", each by TrafficText.
QString TrafficPanelText(int received, int sent);

}  // namespace lumero
