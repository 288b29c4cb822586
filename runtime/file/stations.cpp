// Other stations' changes, as the driver hears them, passed on to everyone who asked. The driver
// starts listening at the first request, and again at a later one when it had lost its way to
// the server.
#include <utility>
#include <vector>

#include "runtime/file/driver.h"
#include "runtime/file/file.h"

namespace rt {
namespace {

struct Hearer {
    int id;
    std::function<void(const StationChange&)> heard;
};
std::vector<Hearer> hearers;
int last_id = 0;

void pass_on(const std::string& label, int64_t pointer) {
    StationChange change{label, int32_t(pointer)};
    for (std::size_t i = 0; i < hearers.size(); ++i) hearers[i].heard(change);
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
