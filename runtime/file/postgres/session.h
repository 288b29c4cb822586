// A session with a PostgreSQL server through libpq: the statements of the file services in the
// seam's terms (driver.h), with ?1, ?2 ... as parameters, every value bound as a parameter, never
// written into a text, and the server's failures with their SQLSTATE. Internal to the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file/driver.h"

struct pg_conn;

namespace rt::fpg {

class Session {
  public:
    // A session on the server the libpq connection string names; nullptr with the error set when
    // it cannot be made.
    static std::unique_ptr<Session> connect(const std::string& conninfo);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // nullptr when the text does not prepare, its failure kept. Every statement is prepared on
    // the server once and run by its name.
    std::unique_ptr<fdrv::Statement> prepare(const std::string& sql);
    bool fail();                   // the error state from the last failure; false
    int64_t changes() const;       // rows the last write touched
    int64_t last_pointer() const;  // the first column of the last insert's first row
    int64_t last_version() const;  // its second column
    bool in_transaction() const;
    // How long a statement waits for a lock another session holds before it fails as locked; sent
    // to the server with the next statement that runs.
    void wait_when_busy(int wait_ms);
    int backend() const;
    // Runs `writes`, whose statements go to the server without waiting for each reply inside a
    // transaction; all of them are kept or none. False, with the failure kept, when one failed.
    // With `later`, true once they are sent inside a transaction, answered() telling the rest; any
    // other statement reads their replies first.
    bool pipeline(const std::function<bool()>& writes, bool later = false);
    bool answered();
    // COPY ... FROM STDIN: begun, fed rows in COPY's text form, ended; inside a transaction under
    // a savepoint of its own, so that a refused row undoes only the COPY. False, with the failure
    // kept, when a step fails; end(false) gives the COPY up.
    bool copy_in(const std::string& sql);
    bool copy_put(std::string_view rows);
    bool copy_end(bool keep);
    // COPY ... TO STDOUT: begun, then each row in COPY's text form (1), its end with the reply
    // checked (0), or a failure with the failure kept (-1).
    bool copy_out(const std::string& sql);
    int copy_row(std::string& row);  // the server's process of the connection it now has

    struct Impl;

  private:
    explicit Session(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;  // its statements share it
};

// Calls `hook` whenever a session of this process has connected again after its connection was
// lost, from inside the statement that did; nullptr for none.
void on_connected_again(void (*hook)());

// The statement text with ?N written as $N, the server's own parameters; `count` takes the
// highest N, and `used`, if given, whether each of 1..count is in the text. Quoted names and
// texts are left as they are.
std::string server_parameters(const std::string& sql, int& count, std::vector<bool>* used = nullptr);

// The rows the statements of this process have received from the server, for a test to tell how
// much a walk reads over the network.
int64_t rows_received();

}  // namespace rt::fpg
