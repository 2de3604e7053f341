#pragma once
// The few HTML routines of the status page: elements, headings, and the two
// escapings (plain text for names and ids; JSON blocks by UTF-16 code unit).

#include <string>

// "<tag id="…" class="…">content</tag>"; an empty id or class leaves its
// place blank, so the element always has two blanks after the tag name.
std::string HTMLTag(const std::string& tag, const std::string& content, const std::string& id = {},
                    const std::string& cls = {});
std::string HTMLH1(const std::string& content, const std::string& id = {}, const std::string& cls = {});

// & < > " become entities; everything else (non-ASCII included) stays as is.
std::string HTMLEscapeText(const std::string& text);

// For a JSON block: the UTF-8 text is read as UTF-16 code units; < > & "
// become entities and every code unit of 128 or above becomes "&#<decimal>;",
// so a character beyond the BMP gives two references, one per surrogate.
// Bytes that are not valid UTF-8 count as U+FFFD.
std::string HTMLEscapeJSONBlock(const std::string& utf8);
