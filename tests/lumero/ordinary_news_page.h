#pragma once
// An ordinary news page of about 100 KB, the yardstick of the news page's
// layout cost: 200 items of a heading, a paragraph and a link in a layout table.

#include <QString>

namespace lumero::test {

inline QString OrdinaryNewsPage() {
  QString page = QStringLiteral("<html><head><title>Новости</title></head><body><!--NEWS-->"
                                "<table width=760 cellpadding=4><tr><td><h2>Новости</h2>");
  for (int i = 0; i < 200; ++i)
    page += QStringLiteral("<h3>%1.05.2016 Новость %1</h3><p>Брокер сообщает клиентам об изменении условий "
                           "обслуживания: торги по инструментам %1 проводятся в обычном режиме, а <b>новые</b> "
                           "тарифы вступают в силу с начала месяца. Подробности на сайте.</p>"
                           "<p><a href=\"/news/%1\">Читать далее</a> | <font color=red>важно</font></p>")
                .arg(i);
  return page + QStringLiteral("</td></tr></table></body></html>");
}

}  // namespace lumero::test
