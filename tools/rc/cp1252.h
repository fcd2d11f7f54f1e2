// cp1252: conversion of the UTF-8 resource sources to the program's code page.
//
// Code page 1252 is ASCII, then 27 typographic characters at 0x80-0x9F (five
// places there are empty), then U+00A0-U+00FF at the same byte values. A
// character with no place in it, or bytes that are not UTF-8, stop the
// conversion at that character.
#pragma once

#include <cstdint>
#include <string>

namespace rc {

// Converts utf8 into out; on failure answers false with the byte offset of the
// faulty character and its code point (0xFFFFFFFF for bytes that are not UTF-8).
bool utf8_to_cp1252(const std::string& utf8, std::string& out, size_t& bad_at, uint32_t& bad_code);

}  // namespace rc
