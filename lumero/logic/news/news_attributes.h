#pragma once
// The start tags the news page's document gets: an element of the whitelist
// with only the attributes the document reads of it, each value computed
// here from the page's (numbers read as HTML reads them and written as plain
// decimals within their bounds, colours as "#rrggbb", keywords of a fixed
// set); an attribute whose value reads as none of these is left out.

#include <QString>
#include <QStringView>

#include "logic/news/news_tokens.h"

namespace lumero::news_html {

// The attributes of the element written as `written` (an element of the
// whitelist), each as ` name="value"`; a cell's spans are given as
// computed by the table's grid (1: none).
QString WrittenAttributes(QStringView written, const TagAttributes& page, int columns, int rows);

// The cells a table cell asks to span by the attribute of that name
// ("colspan", "rowspan"), 1 to kMaxNewsSpan.
int SpanAsked(const TagAttributes& page, QStringView name);

}  // namespace lumero::news_html
