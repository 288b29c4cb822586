// custgen: fills the customer file with sample customers.
//
//   custgen --count N [--seed S] [--append] [FILE]
//
// Writes N customers into FILE (default CUSTOMER in the working directory) through the file
// services. The same seed gives the same customers. A FILE that exists is refused unless --append
// is given; appended customers are numbered on from the highest number in the file, also when
// several appenders run at once.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "runtime/file/file.h"

namespace {

// splitmix64: small, fast, and the same sequence on every platform.
struct Random {
    // The generator's whole state. main seeds it through the braces of Random r{seed}, which works
    // because the struct is an aggregate with this as its one field. Two generators with equal
    // state give the same customers from there on.
    uint64_t state;
    uint64_t next() {
        // The sum wraps modulo 2^64, as unsigned arithmetic is defined to do. The added constant
        // is odd, so the state passes through all 2^64 values before it repeats, and a seed of 0
        // serves as well as another.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Scales the draw to 0..n-1 by taking the high half of a 128-bit product instead of a
    // remainder: a draw of 2^63 with n = 100 gives 50. One call uses up exactly one draw, and n =
    // 0 gives 0.
    uint64_t below(uint64_t n) { return uint64_t((unsigned __int128)next() * n >> 64); }
    // With percent 4 the values 0 to 3 out of 0 to 99 count as a hit, so 0 never hits and 100
    // always does.
    bool chance(int percent) { return below(100) < uint64_t(percent); }
    template <class T, std::size_t N>
    const T& pick(const T (&list)[N]) {
        // Every entry is equally likely. N comes from the array itself, so a list can grow without
        // other edits, but a new length changes what an existing seed produces.
        return list[below(N)];
    }
};

// Last names by how common they are: the first ones are shared by many customers.
const char* const last_names[] = {
    "Smith",      "Johnson",  "Williams",  "Brown",    "Jones",     "Garcia",    "Miller",    "Davis",
    "Rodriguez",  "Martinez", "Hernandez", "Lopez",    "Gonzalez",  "Wilson",    "Anderson",  "Thomas",
    "Taylor",     "Moore",    "Jackson",   "Martin",   "Lee",       "Perez",     "Thompson",  "White",
    "Harris",     "Sanchez",  "Clark",     "Ramirez",  "Lewis",     "Robinson",  "Walker",    "Young",
    "Allen",      "King",     "Wright",    "Scott",    "Torres",    "Nguyen",    "Hill",      "Flores",
    "Green",      "Adams",    "Nelson",    "Baker",    "Hall",      "Rivera",    "Campbell",  "Mitchell",
    "Carter",     "Roberts",  "Gomez",     "Phillips", "Evans",     "Turner",    "Diaz",      "Parker",
    "Cruz",       "Edwards",  "Collins",   "Reyes",    "Stewart",   "Morris",    "Morales",   "Murphy",
    "Cook",       "Rogers",   "Gutierrez", "Ortiz",    "Morgan",    "Cooper",    "Peterson",  "Bailey",
    "Reed",       "Kelly",    "Howard",    "Ramos",    "Kim",       "Cox",       "Ward",      "Richardson",
    "Watson",     "Brooks",   "Chavez",    "Wood",     "James",     "Bennett",   "Gray",      "Mendoza",
    "Ruiz",       "Hughes",   "Price",     "Alvarez",  "Castillo",  "Sanders",   "Patel",     "Myers",
    "Long",       "Ross",     "Foster",    "Jimenez",  "Powell",    "Jenkins",   "Perry",     "Russell",
    "Sullivan",   "Bell",     "Coleman",   "Butler",   "Henderson", "Barnes",    "Gonzales",  "Fisher",
    "Vasquez",    "Simmons",  "Romero",    "Jordan",   "Patterson", "Alexander", "Hamilton",  "Graham",
    "Reynolds",   "Griffin",  "Wallace",   "Moreno",   "West",      "Cole",      "Hayes",     "Bryant",
    "Herrera",    "Gibson",   "Ellis",     "Tran",     "Medina",    "Aguilar",   "Stevens",   "Murray",
    "Ford",       "Castro",   "Marshall",  "Owens",    "Harrison",  "Fernandez", "McDonald",  "Woods",
    "Washington", "Kennedy",  "Wells",     "Vargas",   "Henry",     "Chen",      "Freeman",   "Webb",
    "Tucker",     "Guzman",   "Burns",     "Crawford", "Olson",     "Simpson",   "Porter",    "Hunter",
    "Gordon",     "Mendez",   "Silva",     "Shaw",     "Snyder",    "Mason",     "Dixon",     "Munoz",
    "Hunt",       "Hicks",    "Holmes",    "Palmer",   "Wagner",    "Black",     "Robertson", "Boyd",
    "Rose",       "Stone",    "Salazar",   "Fox",      "Warren",    "Mills",     "Meyer",     "Rice",
    "Schmidt",    "Garza",    "Daniels",   "Ferguson", "Nichols",   "Stephens",  "Soto",      "Weaver",
    "Ryan",       "Gardner",  "Payne",     "Grant",    "Dunn",      "O'Brien",   "Kowalski",  "Novak",
    "Schneider",  "Larsen",   "Dubois",    "Rossi",    "Müller",    "Jensen",    "Nakamura",
};

// Picked evenly, so unlike in last_names the order says nothing about how common a name is.
// Entries are UTF-8 here and are converted to Latin-1 when stored, so keep to characters Latin-1
// has.
const char* const male_names[] = {
    "James",   "John",      "Robert",  "Michael",  "William",  "David",   "Richard",  "Joseph",    "Thomas",
    "Charles", "Daniel",    "Matthew", "Anthony",  "Mark",     "Donald",  "Steven",   "Paul",      "Andrew",
    "Joshua",  "Kenneth",   "Kevin",   "Brian",    "George",   "Timothy", "Ronald",   "Edward",    "Jason",
    "Jeffrey", "Ryan",      "Jacob",   "Gary",     "Nicholas", "Eric",    "Jonathan", "Stephen",   "Larry",
    "Justin",  "Scott",     "Brandon", "Benjamin", "Samuel",   "Gregory", "Frank",    "Alexander", "Raymond",
    "Patrick", "Jack",      "Dennis",  "Jerry",    "Tyler",    "Aaron",   "Jose",     "Adam",      "Nathan",
    "Henry",   "Douglas",   "Zachary", "Peter",    "Kyle",     "Walter",  "Ethan",    "Jeremy",    "Harold",
    "Keith",   "Christian", "Roger",   "Noah",     "Gerald",   "Carl",    "Terry",    "Sean",      "Austin",
    "Arthur",  "Lawrence",  "Jesse",   "Dylan",    "Bryan",    "Joe",     "Jordan",   "Billy",     "Bruce",
    "Albert",  "Willie",    "Gabriel", "Logan",    "Alan",     "Juan",    "Wayne",    "Roy",       "Ralph",
    "Randy",   "Eugene",    "Vincent", "Russell",  "Elijah",   "Louis",   "Bobby",    "Philip",    "Johnny",
    "René",
};

const char* const female_names[] = {
    "Mary",     "Patricia",  "Jennifer",  "Linda",      "Elizabeth", "Barbara",  "Susan",     "Jessica",
    "Sarah",    "Karen",     "Lisa",      "Nancy",      "Betty",     "Margaret", "Sandra",    "Ashley",
    "Kimberly", "Emily",     "Donna",     "Michelle",   "Carol",     "Amanda",   "Dorothy",   "Melissa",
    "Deborah",  "Stephanie", "Rebecca",   "Sharon",     "Laura",     "Cynthia",  "Kathleen",  "Amy",
    "Angela",   "Shirley",   "Anna",      "Brenda",     "Pamela",    "Emma",     "Nicole",    "Helen",
    "Samantha", "Katherine", "Christine", "Debra",      "Rachel",    "Carolyn",  "Janet",     "Catherine",
    "Maria",    "Heather",   "Diane",     "Ruth",       "Julie",     "Olivia",   "Joyce",     "Virginia",
    "Victoria", "Kelly",     "Lauren",    "Christina",  "Joan",      "Evelyn",   "Judith",    "Megan",
    "Andrea",   "Cheryl",    "Hannah",    "Jacqueline", "Martha",    "Gloria",   "Teresa",    "Ann",
    "Sara",     "Madison",   "Frances",   "Kathryn",    "Janice",    "Jean",     "Abigail",   "Alice",
    "Judy",     "Sophia",    "Grace",     "Denise",     "Amber",     "Doris",    "Marilyn",   "Danielle",
    "Beverly",  "Isabella",  "Theresa",   "Diana",      "Natalie",   "Brittany", "Charlotte", "Marie",
    "Kayla",    "Alexis",    "Zoë",
};

// Businesses stand in the last name, with no first name.
const char* const business_first[] = {"Acme",        "Blue River", "Summit",   "Northside",
                                      "Golden Gate", "Pioneer",    "Lakeview", "Red Oak",
                                      "Harbor",      "Keystone",   "Prairie",  "Evergreen"};
// Combined freely with business_first: 12 by 12 entries give 144 different business names, so
// larger files repeat them.
const char* const business_last[] = {"Supply", "Farms", "Hardware", "Bakery", "Motors", "Dental",
                                     "Books",  "Print", "Floral",   "Cafe",   "Tools",  "Realty"};

// Cities with their state, the first three digits of their zip codes and their area codes.
struct City {
    const char* name;
    const char* state;
    // The prefixes run from zip3_first over zip3_count consecutive values: 100 and 5 mean 100 to
    // 104. They are plain numbers, so a prefix with a leading zero is written without it, 21 for
    // 021; a leading 0 in the source would make it octal.
    int zip3_first, zip3_count;
    // Unused places are 0 and must come last, because make_customer finds the number of codes by
    // looking for the zeros from the end.
    int area_codes[3];
};

// Rows are picked evenly, whatever the size of the city. Names and states go into the record
// without the Latin-1 conversion that people's names get, so keep them plain ASCII.
const City cities[] = {
    {"New York", "NY", 100, 5, {212, 646, 917}},    {"Buffalo", "NY", 142, 1, {716, 0, 0}},
    {"Los Angeles", "CA", 900, 8, {213, 323, 310}}, {"San Diego", "CA", 920, 2, {619, 858, 0}},
    {"San Francisco", "CA", 941, 1, {415, 628, 0}}, {"Sacramento", "CA", 958, 1, {916, 0, 0}},
    {"Chicago", "IL", 606, 3, {312, 773, 872}},     {"Springfield", "IL", 627, 1, {217, 0, 0}},
    {"Houston", "TX", 770, 3, {713, 281, 832}},     {"Dallas", "TX", 752, 2, {214, 469, 972}},
    {"Austin", "TX", 787, 1, {512, 737, 0}},        {"San Antonio", "TX", 782, 1, {210, 0, 0}},
    {"Phoenix", "AZ", 850, 1, {602, 480, 623}},     {"Tucson", "AZ", 857, 1, {520, 0, 0}},
    {"Philadelphia", "PA", 191, 1, {215, 267, 0}},  {"Pittsburgh", "PA", 152, 1, {412, 0, 0}},
    {"Jacksonville", "FL", 322, 1, {904, 0, 0}},    {"Miami", "FL", 331, 2, {305, 786, 0}},
    {"Tampa", "FL", 336, 1, {813, 0, 0}},           {"Orlando", "FL", 328, 1, {407, 321, 0}},
    {"Columbus", "OH", 432, 1, {614, 380, 0}},      {"Cleveland", "OH", 441, 1, {216, 0, 0}},
    {"Cincinnati", "OH", 452, 1, {513, 0, 0}},      {"Indianapolis", "IN", 462, 1, {317, 0, 0}},
    {"Charlotte", "NC", 282, 1, {704, 980, 0}},     {"Raleigh", "NC", 276, 1, {919, 984, 0}},
    {"Seattle", "WA", 981, 1, {206, 0, 0}},         {"Spokane", "WA", 992, 1, {509, 0, 0}},
    {"Denver", "CO", 802, 1, {303, 720, 0}},        {"Boulder", "CO", 803, 1, {303, 0, 0}},
    {"Washington", "DC", 200, 1, {202, 0, 0}},      {"Boston", "MA", 21, 2, {617, 857, 0}},
    {"Worcester", "MA", 16, 1, {508, 774, 0}},      {"Nashville", "TN", 372, 1, {615, 629, 0}},
    {"Memphis", "TN", 381, 1, {901, 0, 0}},         {"Detroit", "MI", 482, 1, {313, 0, 0}},
    {"Grand Rapids", "MI", 495, 1, {616, 0, 0}},    {"Portland", "OR", 972, 1, {503, 971, 0}},
    {"Las Vegas", "NV", 891, 1, {702, 725, 0}},     {"Baltimore", "MD", 212, 1, {410, 443, 0}},
    {"Milwaukee", "WI", 532, 1, {414, 0, 0}},       {"Madison", "WI", 537, 1, {608, 0, 0}},
    {"Albuquerque", "NM", 871, 1, {505, 0, 0}},     {"Kansas City", "MO", 641, 1, {816, 0, 0}},
    {"St. Louis", "MO", 631, 1, {314, 0, 0}},       {"Atlanta", "GA", 303, 1, {404, 470, 678}},
    {"Savannah", "GA", 314, 1, {912, 0, 0}},        {"Omaha", "NE", 681, 1, {402, 531, 0}},
    {"Minneapolis", "MN", 554, 1, {612, 0, 0}},     {"Saint Paul", "MN", 551, 1, {651, 0, 0}},
    {"New Orleans", "LA", 701, 1, {504, 0, 0}},     {"Salt Lake City", "UT", 841, 1, {801, 385, 0}},
    {"Louisville", "KY", 402, 1, {502, 0, 0}},      {"Richmond", "VA", 232, 1, {804, 0, 0}},
    {"Hartford", "CT", 61, 1, {860, 959, 0}},       {"Providence", "RI", 29, 1, {401, 0, 0}},
    {"Burlington", "VT", 54, 1, {802, 0, 0}},       {"Anchorage", "AK", 995, 1, {907, 0, 0}},
    {"Honolulu", "HI", 968, 1, {808, 0, 0}},        {"Boise", "ID", 837, 1, {208, 0, 0}},
};

// Stored without a conversion to Latin-1, so keep these plain ASCII.
const char* const remarks[] = {
    "Prefers to be called in the morning.",
    "Asks for the new catalogue every spring.",
    "Pays by check; send invoices by mail.",
    "Long-time customer, very loyal.",
    "Interested in the extended warranty.",
    "Moved recently; confirm the address on the next order.",
    "Wants large-print statements.",
    "Complained about a late delivery; resolved with a credit.",
    "Referred by a neighbour.",
    "Do not call on weekends.",
    "Orders in bulk before the holidays.",
    "Speaks Spanish; ask for Rosa.",
    "Account reviewed, credit limit raised.",
    "Likes to hear about clearance sales.",
};

// An entry of a list whose first entries are the most common: weight 1 / (rank + 4), in integers.
template <std::size_t N>
const char* common(Random& r, const char* const (&list)[N]) {
    // Summed once for each list length and kept for later calls. The weights must be computed
    // exactly as in the loop below, or the walk there would no longer match the total.
    static uint64_t total = [] {
        uint64_t t = 0;
        for (std::size_t i = 0; i < N; ++i) t += 1000000 / (i + 4);
        return t;
    }();
    // Walks the list, taking off each weight until x falls inside one. The weights begin 250000,
    // 200000, 166666: x = 300000 is past the first, leaves 50000, and that lies inside the second,
    // so the second name is returned.
    uint64_t x = r.below(total);
    for (std::size_t i = 0; i < N; ++i) {
        uint64_t w = 1000000 / (i + 4);
        if (x < w) return list[i];
        x -= w;
    }
    // Not reached, since x starts below the sum of all the weights; it gives the function a return
    // value on every path.
    return list[N - 1];
}

// Fills the global record CUS and writes nothing; the callback in main hands the record on to
// add_all. Apart from the number, everything comes from draws on r, so adding, removing or moving
// a draw changes the customers an existing seed gives.
void make_customer(Random& r, int32_t no) {
    static const int32_t first_day = rt::date(1, 1, 1930), last_day = rt::date(31, 12, 2006);
    static const int32_t reference = rt::date(1, 1, 2024);  // ages as of a fixed day: same seed, same file
    // CUS is reused from one customer to the next and also holds the record main read to find the
    // highest number. FNAME and COMMENTS are set only for some customers, so without clearing, old
    // values could show through. COMMENTS is cleared by a call of its own.
    rt::clear_record(&CUS, CUSTOMER.def().fields);
    CUS.COMMENTS.clear();
    CUS.NO = no;
    bool female = r.chance(50);
    CUS.SEX = female ? "Female" : "Male";
    // About 4 in 100 are businesses. They keep the sex drawn above and get a birthday and the
    // other fields like everyone else; only the name differs.
    if (r.chance(4)) {
        CUS.LNAME = std::string(r.pick(business_first)) + " " + r.pick(business_last);
    } else {
        // The literals are UTF-8, the record holds Latin-1: the ü of Müller is two bytes in the
        // source and one in the file.
        CUS.LNAME = rt::to_latin1(QString::fromUtf8(common(r, last_names)));
        CUS.FNAME = rt::to_latin1(QString::fromUtf8(female ? r.pick(female_names) : r.pick(male_names)));
    }
    const City& c = r.pick(cities);
    CUS.CITY = c.name;
    CUS.STATE = c.state;
    char zip[16];
    // Prefix times 100 plus two random digits. For Boston, prefix 22 and digits 34 give 2234,
    // which %05d prints as 02234; without the padding the leading zero would be lost.
    int zip5 = (c.zip3_first + int(r.below(uint64_t(c.zip3_count)))) * 100 + int(r.below(100));
    if (r.chance(30))
        std::snprintf(zip, sizeof zip, "%05d-%04d", zip5, int(r.below(10000)));
    else
        std::snprintf(zip, sizeof zip, "%05d", zip5);
    CUS.ZIP = zip;
    // Counts the codes in use: 3 for New York, 2 for San Diego, 1 for Buffalo. Drawing among all
    // three places would give some customers area code 0.
    int areas = c.area_codes[2] ? 3 : c.area_codes[1] ? 2 : 1;
    int64_t area = c.area_codes[r.below(uint64_t(areas))];
    int64_t exchange = 200 + int64_t(r.below(800));
    // 200 to 999 is drawn, so 911 becomes 912 and the result still has three digits.
    if (exchange % 100 == 11) exchange += 1;  // no N11 exchanges
    // Packs the ten digits into one number: 212, 555 and 1234 become 2125551234.
    CUS.PHONE.set(area * 10000000 + exchange * 10000 + int64_t(r.below(10000)));
    // The + 1 makes last_day itself a possible birthday.
    CUS.BIRTHDAY = first_day + int32_t(r.below(uint64_t(last_day - first_day + 1)));
    // Whole years of 365 days, leap days ignored, so an age of 65 is reached about two weeks
    // before the real birthday. That is close enough for choosing the odds of being retired.
    int age = (reference - CUS.BIRTHDAY) / 365;
    CUS.RETIRED = r.chance(age >= 65 ? 85 : age >= 55 ? 20 : 1) ? 1 : 0;
    // Most customers buy a little, a few a lot.
    uint64_t u = r.below(1000);
    // The cube pushes most values down: 997002999 is 999 cubed, so u = 999 gives the maximum
    // 9999999, u = 500 gives 1253757 and u = 100 only 10030. Multiplying before dividing keeps the
    // precision, and the largest product, about 10^16, fits in 64 bits. A further 8 in 100 are set
    // to 0.
    CUS.SALES.set(r.chance(8) ? 0 : int64_t(u * u * u * 9999999 / 997002999));
    if (r.below(3) == 0) CUS.COMMENTS = r.pick(remarks);
}

// Returns the exit status 2 for a bad command line, so that main can return the call directly;
// failures at work on the file give 1.
int usage(const char* why) {
    std::fprintf(stderr, "custgen: %s\nusage: custgen --count N [--seed S] [--append] [FILE]\n", why);
    return 2;
}

bool number(const char* s, uint64_t& out) {
    char* end = nullptr;
    // Null arrives when the option is the last argument. The minus is refused here because
    // strtoull would accept -1 and wrap it to the largest value.
    if (!s || !*s || *s == '-') return false;
    out = std::strtoull(s, &end, 10);
    // The whole argument must be digits up to its end, so 12x is refused. A number too large for
    // 64 bits comes out as the largest value, which the limit on the count in main then refuses.
    return *end == '\0';
}

// Reports the error of the latest file call, so call it before another one can replace that error.
// For a DriverError it prints the driver's own text and code in place of the general ones.
int failed(const char* what) {
    std::fprintf(stderr, "custgen: %s %s: %s (%d)\n", what, CUSTOMER.name().c_str(),
                 (rt::error_code() == rt::DriverError ? rt::file_error() : rt::error_text()).c_str(),
                 rt::error_code() == rt::DriverError ? rt::file_error_code() : rt::error_code());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t count = 0, seed = 1;
    bool have_count = false, append = false;
    const char* path = "CUSTOMER";
    int paths = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--count") {
            // The ++i takes the value along with its option, so the loop does not see it as a
            // FILE.
            if (!number(i + 1 < argc ? argv[++i] : nullptr, count)) return usage("--count needs a number");
            have_count = true;
        } else if (a == "--seed") {
            if (!number(i + 1 < argc ? argv[++i] : nullptr, seed)) return usage("--seed needs a number");
        } else if (a == "--append") {
            append = true;
        } else if (a.starts_with("--")) {
            return usage(("unknown option " + std::string(a)).c_str());
        } else {
            // Anything that does not start with two dashes lands here, a single-dash word too.
            // Counting the names lets the check after the loop refuse a second one instead of
            // quietly using the last.
            path = argv[i];
            ++paths;
        }
    }
    if (!have_count) return usage("--count is required");
    if (paths > 1) return usage("only one FILE");
    // Customer numbers are int32_t.
    if (count > INT32_MAX) return usage("--count is too large");

    InitModuleData();
    CUSTOMER::NAME = path;
    // Reads the name back: if it differs from what was assigned, it was not held whole, and going
    // on would work on a file of another name.
    if (CUSTOMER.name() != path) return usage("FILE name is too long");
    // A file on the disk, or on a server (VQ_DATABASE) its table there, which only opening it tells.
    struct stat st;
    // An empty VQ_DATABASE counts as unset.
    const char* server = std::getenv("VQ_DATABASE");
    bool exists = !(server && *server) && stat(path, &st) == 0;
    // Also reached without a server when stat finds nothing. The error this open leaves is still
    // needed below, where it decides whether to create the file, so put no other file call in
    // between.
    if (!exists) {
        CUSTOMER.open();
        exists = rt::error_code() == 0;
    }
    if (exists && !append) {
        std::fprintf(stderr, "custgen: %s already exists; give --append to add customers to it\n", path);
        return 1;
    }
    // Opens a file that stat found and --append allows; one opened above stays as it is.
    if (!CUSTOMER.is_open()) CUSTOMER.open();
    // Only a missing file is created. Any other error falls through to the check below, which also
    // covers the second open.
    if (rt::error_code() == rt::FileNotFound) {
        CUSTOMER.create();
        if (rt::error_code() != 0) return failed("cannot create");
        CUSTOMER.open();
    }
    if (rt::error_code() != 0) return failed("cannot open");

    // One transaction per batch keeps each commit's log small; a server takes a batch in one COPY. Each batch
    // numbers on from the highest number it finds inside its transaction, so appenders running at once never
    // clash.
    constexpr uint64_t batch = 100000;
    // Starts from the seed on every run, so appending twice with the same seed adds the same
    // people again under new numbers.
    Random r{seed};
    int32_t first = 0, no = 0;
    // done is advanced inside the add_all callback, not here. 250000 customers take three rounds,
    // ending at 100000, 200000 and 250000.
    for (uint64_t done = 0; done < count;) {
        rt::logout(10, {&CUSTOMER});
        if (rt::error_code() != 0) return failed("cannot write to");
        // Goes to the end of the number key and steps back one record, which is the one with the
        // highest number. In an empty file there is none, so no becomes 0 and the first customer
        // gets 1.
        CUSTOMER.set_end(CUS.NOKEY);
        CUSTOMER.previous();
        no = rt::error_code() == 0 ? CUS.NO : 0;
        if (done == 0) first = no + 1;
        uint64_t end = std::min(count, done + batch);
        // add_all calls this for one record after another: true means CUS holds the next one,
        // false ends the batch.
        CUSTOMER.add_all([&] {
            if (done == end) return false;
            make_customer(r, ++no);
            ++done;
            return true;
        });
        if (rt::error_code() != 0) {
            // The message comes before the rollback, whose own outcome could replace the error.
            // Only this batch is undone; those committed earlier stay in the file.
            int code = failed("cannot add to");
            rt::rollback();
            return code;
        }
        rt::commit();
        if (rt::error_code() != 0) return failed("cannot commit to");
    }
    CUSTOMER.close();
    // The range runs from the first number of the first batch to the last of the last. With other
    // appenders at work, some numbers in between may be theirs.
    std::printf("custgen: %llu customers written to %s (numbers %d to %d)\n", (unsigned long long)count, path,
                first, no);
    return 0;
}
