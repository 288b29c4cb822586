// Other stations' changes, as the driver hears them, passed on to everyone who asked. The driver
// starts listening at the first request, and again at a later one when it had lost its way to
// the server. Changes that went untold reach everyone as a change of many records of each file
// the process has open. Beside them, marks of the process's own changes, by which a file knows
// that what it counted still holds.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "runtime/file/driver.h"
#include "runtime/file/file.h"
#include "runtime/file/impl.h"

namespace rt {
namespace {

struct Hearer {
    int id;
    std::function<void(const StationChange&)> heard;
};
std::vector<Hearer> hearers;
int last_id = 0;
uint64_t last_own_mark = 0;

// By label, the mark of the process's last change; files closed as the process ends still mark.
std::map<std::string, uint64_t>& own_marks() {
    static auto& marks = *new std::map<std::string, uint64_t>;
    return marks;
}

void tell(const StationChange& change) {
    for (std::size_t i = 0; i < hearers.size(); ++i) hearers[i].heard(change);
}

void pass_on(const std::string& label, int64_t pointer) {
    if (!label.empty()) return tell({label, int32_t(pointer)});
    std::vector<std::string> labels;
    for (const File::Impl* f : fimpl::all_files())
        if (f->db && std::find(labels.begin(), labels.end(), f->def.label) == labels.end())
            labels.push_back(f->def.label);
    for (const std::string& l : labels) tell({l, 0});
}

}  // namespace

namespace fimpl {

bool hearing() {
    return fdrv::driver().listen(pass_on);
}

void wrote(const std::string& label) {
    own_marks()[label] = ++last_own_mark;
}

uint64_t written(const std::string& label) {
    auto it = own_marks().find(label);
    return it == own_marks().end() ? 0 : it->second;
}

}  // namespace fimpl

int hear_stations(std::function<void(const StationChange&)> heard) {
    fimpl::hearing();
    hearers.push_back({++last_id, std::move(heard)});
    return last_id;
}

void stop_hearing(int id) {
    std::erase_if(hearers, [id](const Hearer& h) { return h.id == id; });
}

}  // namespace rt
