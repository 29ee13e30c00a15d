// SPDX-License-Identifier: MIT
// Ephemeris objects: a DE file in the classic binary layout, read whole into
// memory and checked at opening, then shared read-only by any number of
// threads. Unlike the classical reader they carry their own DE number, AU
// and Earth-Moon mass ratio from the header, find a date's record by
// arithmetic instead of a cursor, and print nothing.
#include "ephemeris_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chebyshev.h"
#include "earth_moon.h"

using namespace talvex::detail;

namespace {

constexpr std::size_t kHeaderRecords = 2;
// The constant names start at this offset in header 1, directly after the titles.
constexpr std::size_t kTitleBytes = 3 * 84;  // three title lines
constexpr std::size_t kNameBytes = 6;        // per constant name
// Largest constant count accepted: with 400 names the name table ends at byte 252 + 6 * 400 = 2652
// of header 1.
constexpr int kNameSlots = 400;

// Last coefficient position (1-based, inclusive) any present item uses.
std::int64_t used_values(const ItemRow items[kItems]) {
    // The first two values of a record are its start and end dates, so the answer is 2 even with
    // no item present.
    std::int64_t last = 2;
    for (int item = 0; item < kItems; ++item) {
        const ItemRow &r = items[item];
        if (row_absent(r)) continue;
        // Since first is 1-based, first - 1 plus the item's size is its last position. An item
        // with first 3, 4 granules, 3 components and 14 coefficients ends at 2 + 4 * 3 * 14 = 170.
        const std::int64_t end = r.first - 1 + static_cast<std::int64_t>(r.granules) *
                                                   item_components(item) * r.ncoeff;
        if (end > last) last = end;
    }
    return last;
}

// A null or zero-sized buffer means the caller wants no text. Longer messages are cut to fit and
// stay terminated.
void put_message(char *message, std::size_t size, const char *format, ...) {
    if (message == nullptr || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
}

// Drops spaces and NULs at the end but only spaces at the start; a field of blanks becomes an
// empty string.
std::string trimmed(const unsigned char *text, std::size_t size) {
    std::size_t end = size;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
    std::size_t begin = 0;
    while (begin < end && text[begin] == ' ') ++begin;
    return std::string(reinterpret_cast<const char *>(text) + begin, end - begin);
}

// Fills eph from the file's bytes (both headers and every record), or
// gives a one-line reason for refusing it.
int take_file(talvex_ephemeris &eph, const unsigned char *bytes, std::size_t size,
              const char *path, char *message, std::size_t message_size) {
    // The caller has checked that size is a whole number of records and at least three, so the
    // subtraction cannot wrap and count is at least 1.
    const std::size_t count = size / kRecordBytes - kHeaderRecords;
    const unsigned char *h1 = bytes;
    const auto *h2 = reinterpret_cast<const double *>(bytes + kRecordBytes);
    const auto *data = reinterpret_cast<const double *>(bytes + kHeaderRecords * kRecordBytes);

    // Every row is checked here because item_state later turns these numbers into coefficient
    // addresses without checking them again.
    for (int item = 0; item < kItems; ++item) {
        eph.items[item] = header_item_row(h1, item);
        if (!item_row_fits(eph.items[item], item, false)) {
            put_message(message, message_size,
                        "%s: item %d of the header (first %d, N %d, G %d) does not describe "
                        "coefficients inside a record",
                        path, item, eph.items[item].first, eph.items[item].ncoeff,
                        eph.items[item].granules);
            return 2;
        }
    }
    eph.denum = field_at<std::int32_t>(h1, kOffsetHeaderId);
    eph.au_km = field_at<double>(h1, kOffsetAu);
    eph.emrat = field_at<double>(h1, kOffsetEmrat);
    const std::int32_t ncon = field_at<std::int32_t>(h1, kOffsetConstCount);
    // The conditions on AU and mass ratio are negated as a whole so that NaN is refused too. The
    // limits on ncon must hold before it sizes the loop below.
    if (eph.denum <= 0 || ncon < 0 || ncon > kNameSlots ||
        !(std::isfinite(eph.au_km) && eph.au_km > 0.0) ||
        !(std::isfinite(eph.emrat) && eph.emrat > 0.0)) {
        put_message(message, message_size,
                    "%s: header 1 is not a DE header (DE number %d, %d constants, AU %g km, "
                    "EMRAT %g)",
                    path, eph.denum, ncon, eph.au_km, eph.emrat);
        return 2;
    }
    eph.constant_names.reserve(static_cast<std::size_t>(ncon));
    for (std::int32_t k = 0; k < ncon; ++k) {
        // Names come from header 1 and values from header 2; the shared index k is what pairs
        // them.
        eph.constant_names.push_back(
            trimmed(h1 + kTitleBytes + kNameBytes * static_cast<std::size_t>(k), kNameBytes));
        eph.constant_values.push_back(h2[k]);
    }

    // The records must tile the span: each starts where the last ended and
    // lasts as long as the first.
    const double span = data[1] - data[0];
    if (!(std::isfinite(data[0]) && std::isfinite(span) && span > 0.0)) {
        put_message(message, message_size, "%s: the first data record's dates are unusable",
                    path);
        return 2;
    }
    // Values beyond the last used coefficient are not examined, so padding there may hold
    // anything.
    const std::int64_t used = used_values(eph.items);
    for (std::size_t k = 0; k < count; ++k) {
        const double *r = data + k * kArraySize;
        // The index 1 - kArraySize reaches back to the previous record's end date; the cast keeps
        // it from wrapping as unsigned. If record 0 runs from 1000 to 1032, record 1 must run from
        // exactly 1032 to 1064. item_state depends on this when it computes a record number by
        // division.
        if (k > 0 && !(r[0] == r[1 - static_cast<std::ptrdiff_t>(kArraySize)] &&
                       r[1] - r[0] == span)) {
            put_message(message, message_size,
                        "%s: data record %zu (JD %.1f to %.1f) does not follow record %zu", path,
                        k, r[0], r[1], k - 1);
            return 2;
        }
        // Starts after the two dates, which the span and tiling checks have already shown to be
        // finite.
        for (std::int64_t j = 2; j < used; ++j) {
            if (!std::isfinite(r[j])) {
                put_message(message, message_size,
                            "%s: data record %zu holds a coefficient that is not finite", path,
                            k);
                return 2;
            }
        }
    }
    eph.start_jd = data[0];
    eph.span_days = span;
    eph.record_count = static_cast<std::int64_t>(count);
    eph.end_jd = data[(count - 1) * kArraySize + 1];

    // A header that announces other dates than the records hold belongs to
    // a cut or damaged file.
    const double h_start = field_at<double>(h1, kOffsetDates);
    const double h_end = field_at<double>(h1, kOffsetDates + 8);
    // Written as a negated equality so that a NaN date in the header is refused as well.
    if (!(h_start == eph.start_jd && h_end == eph.end_jd)) {
        put_message(message, message_size,
                    "%s: the header announces JD %.1f to %.1f but the %zu records hold JD "
                    "%.1f to %.1f",
                    path, h_start, h_end, count, eph.start_jd, eph.end_jd);
        return 2;
    }
    // Points into the buffer owned by eph.map, so it is valid only until the ephemeris is closed.
    eph.records = data;
    return 0;
}

// Heliocentric or barycentric helper: barycentric state (km, km/day) of a
// body number or centre (TALVEX_SSB, 1-11, TALVEX_EMB).
short barycentric(const talvex_ephemeris &eph, int body, double tdb1, double tdb2,
                  double state[6]) {
    // Packs an item's position into out[0..2] and its velocity into out[3..5].
    auto item = [&](int i, double out[6]) { return eph.item_state(i, tdb1, tdb2, out, out + 3); };
    if (body == TALVEX_SSB) {
        for (int k = 0; k < 6; ++k) state[k] = 0.0;
        return 0;
    }
    // The file has no barycentric Earth or Moon. The Earth is derived from the Earth-Moon
    // barycentre and the geocentric Moon, and the Moon is that Earth plus the geocentric vector.
    if (body == 3 || body == 11) {
        double emb[6], moon[6], earth[6];
        short s = item(kItemEarthMoonBarycentre, emb);
        if (s == 0) s = item(kItemMoon, moon);
        if (s != 0) return s;
        earth_from_barycentre(emb, moon, 1.0 + eph.emrat, earth);
        for (int k = 0; k < 6; ++k) state[k] = body == 3 ? earth[k] : earth[k] + moon[k];
        return 0;
    }
    if (body == TALVEX_EMB) return item(kItemEarthMoonBarycentre, state);
    if (body == 10) return item(kItemSun, state);
    // The remaining planets sit one item below their body number, so Mars, body 4, is item 3. Body
    // 3 must be handled earlier, because item 2 is the Earth-Moon barycentre.
    return item(body - 1, state);
}

}  // namespace

// Finds the record, then the granule inside it, then the normalised time in [-1, 1] at which the
// Chebyshev series is evaluated. Velocities come out in km per day, which state() needs to obtain
// AU per day.
short talvex_ephemeris::item_state(int item, double tdb1, double tdb2, double pos[3],
                                   double vel[3]) const {
    const ItemRow &row = items[item];
    // Subtracting the start from tdb1 first removes the large part of the Julian date, so a small
    // tdb2 keeps its precision.
    const double offset = (tdb1 - start_jd) + tdb2;
    const double total = static_cast<double>(record_count) * span_days;
    // Both ends of the file are included. The negated test also catches NaN.
    if (!(offset >= 0.0 && offset <= total)) return 3;
    // A date on a boundary belongs to the earlier record and granule
    // (normalised time +1 there), as in the classical reader.
    std::int64_t k = static_cast<std::int64_t>(std::ceil(offset / span_days)) - 1;
    // At the very start offset is 0 and the formula gives -1. With 32-day records, offset 32 gives
    // record 0 and 32.5 gives record 1.
    if (k < 0) k = 0;
    if (k >= record_count) k = record_count - 1;
    const double t_days = offset - static_cast<double>(k) * span_days;
    const double sub_days = span_days / row.granules;
    // Same boundary rule as for records. With two 16-day granules, t_days = 16 gives g = 0 and tc
    // = +1, while t_days = 20 gives g = 1 and tc = 2 * 4 / 16 - 1 = -0.5.
    int g = static_cast<int>(std::ceil(t_days / sub_days)) - 1;
    if (g < 0) g = 0;
    if (g >= row.granules) g = row.granules - 1;
    const double tc = 2.0 * (t_days - g * sub_days) / sub_days - 1.0;

    const int c = item_components(item);
    // Coefficients are stored granule by granule, with all components of one granule together, so
    // each granule skips c * ncoeff values.
    const double *a = records + k * kArraySize + (row.first - 1) +
                      static_cast<std::ptrdiff_t>(g) * c * row.ncoeff;
    // Items without three components yield positions only; vel is then left untouched even when
    // given.
    if (vel == nullptr || c != 3) {
        chebyshev_positions(a, row.ncoeff, c, tc, pos);
        return 0;
    }
    double derivative[3];
    chebyshev_state(a, row.ncoeff, tc, pos, derivative);
    // dtc/dt = 2 / granule length: km per day.
    for (int i = 0; i < 3; ++i) vel[i] = derivative[i] * 2.0 / sub_days;
    return 0;
}

// Both bodies are taken relative to the solar system barycentre and subtracted. An invalid body
// number returns 1 with the outputs untouched; later failures set all six outputs to NaN.
short talvex_ephemeris::state(double tdb1, double tdb2, int target, int centre, double pos[3],
                              double vel[3]) const {
    if (target < TALVEX_SSB || target > TALVEX_EMB || centre < TALVEX_SSB || centre > TALVEX_EMB)
        return 1;
    double t[6], c[6];
    short s = std::isfinite(tdb1) && std::isfinite(tdb2) ? 0 : 3;
    if ((target == 11 && centre == 3) || (target == 3 && centre == 11)) {
        // The file holds the geocentric Moon itself: no round trip through
        // the barycentre.
        if (s == 0) s = item_state(kItemMoon, tdb1, tdb2, t, t + 3);
        // The Earth seen from the Moon is the geocentric Moon reversed, in velocity as well as
        // position.
        if (target == 3)
            for (double &v : t) v = -v;
        for (double &v : c) v = 0.0;
    } else {
        if (s == 0) s = barycentric(*this, target, tdb1, tdb2, t);
        if (s == 0) s = barycentric(*this, centre, tdb1, tdb2, c);
    }
    // Must come before the subtraction, since t or c may be unset after a failure.
    if (s != 0) {
        for (int i = 0; i < 3; ++i) pos[i] = vel[i] = std::nan("");
        return s;
    }
    // Results are gathered locally first, so one component that is not finite turns the whole
    // state into NaN instead of leaving a partly usable one.
    double p[3], v[3];
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
        p[i] = (t[i] - c[i]) / au_km;
        v[i] = (t[i + 3] - c[i + 3]) / au_km;
        finite = finite && std::isfinite(p[i]) && std::isfinite(v[i]);
    }
    for (int i = 0; i < 3; ++i) {
        pos[i] = finite ? p[i] : std::nan("");
        vel[i] = finite ? v[i] : std::nan("");
    }
    return finite ? 0 : 2;
}

extern "C" {

// Returns 1 for bad arguments or a file that cannot be opened or read, 2 for unacceptable contents
// and 3 for lack of memory. On success the caller owns *out and releases it with
// talvex_ephemeris_close.
int talvex_ephemeris_open(const char *path, talvex_ephemeris **out, char *message,
                          std::size_t message_size) {
    put_message(message, message_size, "%s", "");
    if (out == nullptr) return 1;
    *out = nullptr;
    if (path == nullptr) {
        put_message(message, message_size, "no ephemeris file name given");
        return 1;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the regular-file test then rejects.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        put_message(message, message_size, "%s: %s", path, std::strerror(errno));
        return 1;
    }
    // Closes the descriptor on every return path; the object keeps no use of it once the bytes are
    // in memory.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        put_message(message, message_size, "%s: not a regular file", path);
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // Requiring a third record guarantees take_file at least one data record to read its dates
    // from.
    if (st.st_size < static_cast<off_t>(3 * kRecordBytes) || size % kRecordBytes != 0) {
        put_message(message, message_size,
                    "%s: %zu bytes is not two headers and whole data records of %zu bytes",
                    path, size, kRecordBytes);
        return 2;
    }
    auto *eph = new (std::nothrow) talvex_ephemeris;
    void *bytes = eph ? std::malloc(size) : nullptr;
    if (bytes == nullptr) {
        delete eph;
        put_message(message, message_size, "%s: no memory for %zu bytes", path, size);
        return 3;
    }
    // From here the object owns the buffer, so the error paths below release both through
    // talvex_ephemeris_close.
    eph->map = bytes;
    eph->map_bytes = size;
    if (!read_exactly(fd, bytes, size, 0)) {
        put_message(message, message_size, "%s: read failed (%s)", path,
                    errno ? std::strerror(errno) : "end of file");
        talvex_ephemeris_close(eph);
        return 1;
    }
    int status;
    // Storing the constants can throw, and the exception must not escape through the C interface.
    try {
        status = take_file(*eph, static_cast<const unsigned char *>(bytes), size, path, message,
                           message_size);
    } catch (const std::bad_alloc &) {
        put_message(message, message_size, "%s: no memory for the header constants", path);
        status = 3;
    }
    if (status != 0) {
        talvex_ephemeris_close(eph);
        return status;
    }
    *out = eph;
    return 0;
}

// Accepts null. The buffer came from malloc and the object from new, so each needs its own
// release.
void talvex_ephemeris_close(talvex_ephemeris *eph) {
    if (eph == nullptr) return;
    std::free(eph->map);
    delete eph;
}

void talvex_ephemeris_describe(const talvex_ephemeris *eph, talvex_ephemeris_info *info) {
    info->denum = eph->denum;
    info->start_jd = eph->start_jd;
    info->end_jd = eph->end_jd;
    info->span_days = eph->span_days;
    info->record_count = static_cast<long>(eph->record_count);
    info->au_km = eph->au_km;
    info->emrat = eph->emrat;
    info->has_nutations = row_absent(eph->items[kItemNutations]) ? 0 : 1;
    info->has_librations = row_absent(eph->items[kItemLibrations]) ? 0 : 1;
    info->constant_count = static_cast<int>(eph->constant_names.size());
}

// Trims the name as the stored ones were, so " AU " finds "AU"; case matters. The first match
// wins, and an unknown name returns 1 without touching *value.
int talvex_ephemeris_constant(const talvex_ephemeris *eph, const char *name, double *value) {
    if (name == nullptr) return 1;
    const std::string wanted = trimmed(reinterpret_cast<const unsigned char *>(name),
                                       std::strlen(name));
    for (std::size_t k = 0; k < eph->constant_names.size(); ++k) {
        if (eph->constant_names[k] == wanted) {
            *value = eph->constant_values[k];
            return 0;
        }
    }
    return 1;
}

short talvex_state(const talvex_ephemeris *eph, double tdb1, double tdb2, int target, int centre,
                   double pos_au[3], double vel_au_day[3]) {
    return eph->state(tdb1, tdb2, target, centre, pos_au, vel_au_day);
}

}  // extern "C"
