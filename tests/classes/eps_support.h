// For the tests of the file writers: reading a file whole, rendering EPS
// files with Ghostscript, and reading back raw PPM output to check pixels.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace gs {

inline bool available() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

struct Result {
    bool ok = false;
    std::string log;  // what Ghostscript said
};

// gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=<device> -sOutputFile=<out> <eps>;
// ok when it exits 0, reports no error and leaves a non-empty output file.
inline Result render(const std::string& eps, const std::string& out,
                     const std::string& device = "png16m") {
    const std::string log = out + ".log";
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                            " '-sOutputFile=" + out + "' '" + eps + "' >'" + log + "' 2>&1";
    Result r;
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    r.log = text.str();
    std::ifstream produced(out, std::ios::binary | std::ios::ate);
    r.ok = status == 0 && r.log.find("Error") == std::string::npos && produced &&
           produced.tellg() > 0;
    return r;
}

struct Pixmap {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // rows from the top of the page

    // Mean grey of the pixels in columns [x0, x1) and rows [y0, y1).
    double mean(int x0, int x1, int y0, int y1) const {
        double sum = 0;
        long count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++count) {
                const unsigned char* p = &rgb[(std::size_t(y) * width + x) * 3];
                sum += (p[0] + p[1] + p[2]) / 3.0;
            }
        return count ? sum / count : -1.0;
    }
};

// Reads a binary PPM (P6, maxval 255) as Ghostscript's ppmraw device writes it.
inline bool readppm(const std::string& path, Pixmap& pm) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6")
        return false;
    int values[3];
    for (int& v : values) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> v;
    }
    in.get();  // the single white-space byte before the samples
    if (!in || values[2] != 255 || values[0] <= 0 || values[1] <= 0)
        return false;
    pm.width = values[0];
    pm.height = values[1];
    pm.rgb.resize(std::size_t(pm.width) * pm.height * 3);
    in.read(reinterpret_cast<char*>(pm.rgb.data()), static_cast<std::streamsize>(pm.rgb.size()));
    return bool(in);
}

}  // namespace gs
