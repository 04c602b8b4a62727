// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's texts in the user's language. English is the source: a text the catalogue lacks,
// and every text before the window layer installs its translator at start, stays as written.
// The catalogue is made from the calls as they are written, so context and text are literals.
//
// Thread safety: any thread; the translator is installed once, before other threads start.
#include <initializer_list>
#include <string>

using TextTranslator = std::string (*)(const char* context, const char* text, int n);
void SetTextTranslator(TextTranslator translate);

// The translation of text in context (a class or file of the program).
std::string Tr(const char* context, const char* text);
// The same for a text about n things, written "%n dropout(s)", in the plural form the language
// takes for n; %n becomes n. disambiguation is null or tells apart two uses of one text.
std::string TrN(const char* context, const char* text, const char* disambiguation, int n);

// text with %1, %2, ... replaced by args in order: a translation may move them.
std::string FormatText(std::string text, std::initializer_list<std::string> args);
