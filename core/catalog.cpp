// SPDX-License-Identifier: MIT
// Catalog entries: filling, change of epoch and of mean equator and
// equinox, and Hipparcos data to J2000.0.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "constants.h"
#include "place_kernels.h"
#include "talvex.h"

namespace k = talvex::detail;

namespace {

// Copies at most max_bytes bytes of text (stopping at its terminator) into
// field and terminates it there; bytes after the terminator are left alone.
// A null text counts as empty.
void copy_text(char *field, const char *text, std::size_t max_bytes) {
    std::size_t n = 0;
    if (text != nullptr) {
        while (n < max_bytes && text[n] != '\0') ++n;
        std::memmove(field, text, n);
    }
    field[n] = '\0';
}

// Dates below 10000 are Julian epochs in years.
double julian_date_of(double date) {
    return date < 10000.0 ? (date - 2000.0) * 365.25 + k::kT0 : date;
}

}  // namespace

extern "C" {

void make_cat_entry(const char *catalog, const char *star_name,
                    int32_t star_num, double ra, double dec, double promora,
                    double promodec, double parallax, double radialvelocity,
                    cat_entry *star) {
    copy_text(star->catalog, catalog, sizeof star->catalog - 1);
    copy_text(star->starname, star_name, sizeof star->starname - 1);
    star->starnumber = star_num;
    star->ra = ra;
    star->dec = dec;
    star->promora = promora;
    star->promodec = promodec;
    star->parallax = parallax;
    star->radialvelocity = radialvelocity;
}

void transform_cat(short option, double in_date, const cat_entry *in_entry,
                   double out_date, const char *out_code,
                   cat_entry *out_entry) {
    // Everything the output needs from the input is read first, so the two
    // may be the same record.
    char name[sizeof in_entry->starname];
    copy_text(name, in_entry->starname, sizeof name - 1);
    const int32_t number = in_entry->starnumber;
    const double in_rv_kms = in_entry->radialvelocity;

    const double jd1 = julian_date_of(in_date);
    const double jd2 = julian_date_of(out_date);

    // Position (AU) and space motion (AU/day); a star without a measured
    // parallax is put at the parallax floor (about 2e12 AU), where its space
    // motion still carries its proper motion.
    double pos[3], vel[3];
    starvectors(in_entry, pos, vel);

    if (option == 1 || option == 3) {
        proper_motion(jd1, pos, vel, jd2, pos);
    }
    if (option == 2 || option == 3) {
        precession(jd1, pos, jd2, pos);
        precession(jd1, vel, jd2, vel);
    }

    double ra_h, dec_deg;
    vector2radec(pos, &ra_h, &dec_deg);
    const double ra2_rad = ra_h * 15.0 * k::kRadPerDeg;
    const double dec2_rad = dec_deg * k::kRadPerDeg;

    // The velocity resolved along the new place's east, north and radial
    // directions, back in catalog units.
    const double cra2 = std::cos(ra2_rad), sra2 = std::sin(ra2_rad);
    const double cdc2 = std::cos(dec2_rad), sdc2 = std::sin(dec2_rad);
    double promora, promodec, parallax_out, rv_kms;
    k::catalog_motion(pos, vel, sra2, cra2, sdc2, cdc2, in_rv_kms, &promora, &promodec,
                      &parallax_out, &rv_kms);

    make_cat_entry(out_code, name, number, ra_h, dec_deg, promora, promodec, parallax_out,
                   rv_kms, out_entry);
}

void transform_hip(const cat_entry *hipparcos, cat_entry *fk5) {
    cat_entry scratch;
    std::memset(&scratch, 0, sizeof scratch);
    copy_text(scratch.starname, hipparcos->starname, sizeof scratch.starname - 1);
    scratch.starnumber = hipparcos->starnumber;
    // Degrees -> hours; mas/yr along the great circle -> s of time per
    // century; mas/yr -> arcsec per century; mas -> arcsec.
    k::modern_to_catalog(hipparcos->ra, std::cos(hipparcos->dec * k::kRadPerDeg),
                         hipparcos->promora, hipparcos->promodec, hipparcos->parallax,
                         &scratch.ra, &scratch.promora, &scratch.promodec, &scratch.parallax);
    scratch.dec = hipparcos->dec;
    scratch.radialvelocity = hipparcos->radialvelocity;

    // J1991.25 to J2000.0.
    transform_cat(1, 2448349.0625, &scratch, 2451545.0, "FK5", fk5);
}

}  // extern "C"
