#pragma once
// Outside text (an address, a server's answer, a folder path, a security's
// name or symbol, a library's message) placed among the program's own words
// or shown on its own. Such text may hold direction controls (U+202A-U+202E,
// U+2066-U+2069) and marks (U+200E, U+200F, U+061C), and letters written right
// to left: shown as they stand, they would reorder the words around it, or the
// text itself, so that a refused address reads as another one.

#include <QString>

namespace lumero {

// How an isolated text lays itself out: in the direction of its first
// letter (a name, a message), or left to right whatever its letters (an
// address, whose parts read left to right as a browser shows them).
enum class OutsideDirection { ofFirstLetter, leftToRight };

// The text isolated (each of its lines between U+2068, or U+2066 left to
// right, and U+2069), so that nothing in it moves what stands around it, with
// each direction control or mark in it shown as a visible mark ("<U+202E>"),
// so that it reads in the order it is stored. The program's surfaces lay out
// their paragraphs left to right (plain_text.h). Empty for an empty text.
// Given once, to the outside text itself: the isolates of a text made of it
// would show as marks.
QString OutsideText(const QString& text, OutsideDirection direction = OutsideDirection::ofFirstLetter);

// Whether c is a direction control or an invisible direction mark.
bool IsDirectionControl(QChar c);

// A piece cut from the front of a text, with the isolates begun in it and not
// ended closed at its end; and a piece cut from its back, with the isolates it
// ends and does not begin opened at its start: so that a cut never leaves the
// program's words inside an outside text's isolate, nor its end outside one.
QString ClosedIsolates(const QString& front);
QString OpenedIsolates(const QString& back);

}  // namespace lumero
