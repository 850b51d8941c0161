// Keyword comparison as the switches and the rule words use it: a fixed
// number of leading characters, letters a to z equal to A to Z. Reaching the
// end of the keyword within the compared characters demands that the word
// end there too, so "SENDER" over 7 accepts only SENDER itself while
// "SUBJECT" over 7 accepts SUBJECTS.
#pragma once

#include <cstddef>

#include "platform/ascii.h"

// keyword is upper case.
inline bool keywordMatches(const char* word, const char* keyword, std::size_t compared) {
    for (std::size_t i = 0; i < compared; ++i) {
        if (platform::foldAsciiUpper(word[i]) != keyword[i])
            return false;
        if (keyword[i] == '\0')
            return true;
    }
    return true;
}
