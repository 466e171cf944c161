// The program's texts and the shape of a listing, as the tests expect them.
#pragma once

#include "process.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

inline const std::string wrong_arguments = "numero di parametri non corretto\n";
inline const std::string invalid_count = "dimensione del vettore non valida\n";
inline const std::string no_memory = "memoria insufficiente per il vettore\n";
inline const std::string write_error = "errore di scrittura dell'output\n";

// An argument as the tests show it: quoted, odd bytes as hex escapes.
inline std::string shown(const std::string& argument)
{
    std::string text = "'";
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
        }
    }
    return text + "'";
}

inline std::string header(int count)
{
    return "dimensione del vettore = " + std::to_string(count) + "\n\n";
}

// The listing's values, after checking that the header says count and that
// count lines follow, each a plain decimal from 0 to 99.
inline std::vector<int> listed_values(const std::string& out, int count)
{
    EXPECT_EQ(out.substr(0, header(count).size()), header(count));
    std::vector<int> values;
    for (const std::string& line : split_lines(out.substr(header(count).size()))) {
        const bool plain = !line.empty() && line.size() <= 2 &&
                           line.find_first_not_of("0123456789") == std::string::npos &&
                           (line.size() == 1 || line[0] != '0');
        EXPECT_TRUE(plain) << "value line '" << line << "'";
        values.push_back(plain ? std::stoi(line) : -1);
    }
    EXPECT_EQ(values.size(), static_cast<std::size_t>(count));
    EXPECT_FALSE(out.empty() || out.back() != '\n');
    return values;
}
