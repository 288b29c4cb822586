// What a PDF file holds, as poppler's tools read it: its text (pages separated by form feeds),
// its page count and size, and a page rendered to an image.
#pragma once

#include <QImage>

#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline std::string PdfText(const std::string& pdf) {
    return CommandOutput("pdftotext -layout '" + pdf + "' - 2>/dev/null");
}

// "Pages:" and "Page size:" as pdfinfo reports them, e.g. {3, "612 x 792 pts (letter)"}.
struct PdfInfo {
    int pages = 0;
    std::string size;
};
inline PdfInfo PdfInfoOf(const std::string& pdf) {
    std::string info = CommandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    PdfInfo r;
    auto field = [&](const std::string& name) {
        auto at = info.find(name);
        if (at == std::string::npos) return std::string();
        auto start = info.find_first_not_of(' ', at + name.size());
        return info.substr(start, info.find('\n', start) - start);
    };
    std::string pages = field("Pages:");
    r.pages = pages.empty() ? 0 : std::stoi(pages);
    r.size = field("Page size:");
    return r;
}

// Page `page` rendered at `dpi` into `png` (kept for a person to look at) and read back.
inline QImage PdfPage(const std::string& pdf, int page, int dpi, const std::string& png) {
    std::string stem = png.substr(0, png.size() - 4);
    CommandOutput("pdftoppm -png -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) +
                  " -l " + std::to_string(page) + " '" + pdf + "' '" + stem + "'");
    return QImage(QString::fromStdString(png));
}
