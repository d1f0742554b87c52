#include "logic/connection/traffic_text.h"

namespace lumero {

QString TrafficText(unsigned n) {
  if (n > 2000000) return QString::number(n / 1048576) + QStringLiteral(" Мб");
  if (n > 2000) return QString::number(n / 1024) + QStringLiteral(" Кб");
  return QString::number(n) + QStringLiteral(" байт");
}

QString TrafficPanelText(int received, int sent) {
  // The counters are printed unsigned, as Gelvo's int totals wrap.
  return TrafficText(static_cast<unsigned>(received)) + QStringLiteral(" / ") + TrafficText(static_cast<unsigned>(sent));
}

}  // namespace lumero
