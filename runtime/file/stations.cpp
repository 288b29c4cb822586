// Other stations' changes, as the driver hears them, passed on to everyone who asked. The driver
// starts listening at the first request, and again at a later one when it had lost its way to
// the server. Changes that went untold reach everyone as a change of many records of each file
// the process has open.
#include <algorithm>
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

int hear_stations(std::function<void(const StationChange&)> heard) {
    fdrv::driver().listen(pass_on);
    hearers.push_back({++last_id, std::move(heard)});
    return last_id;
}

void stop_hearing(int id) {
    std::erase_if(hearers, [id](const Hearer& h) { return h.id == id; });
}

}  // namespace rt
