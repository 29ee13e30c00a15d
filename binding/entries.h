// SPDX-License-Identifier: MIT
// The module's adapters: one per scripting entry, each called by the
// interpreter with an ignored self and the positional argument tuple.
#ifndef TALVEX_BINDING_ENTRIES_H
#define TALVEX_BINDING_ENTRIES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Appends one output to a partial result and returns the new partial
// result; takes ownership of both. An absent or None result becomes value;
// otherwise result (wrapped in a 1-tuple unless it is exactly a tuple) and
// value (wrapped in a 1-tuple) are concatenated.
PyObject *t_output_helper(PyObject *result, PyObject *value);

#define TALVEX_ADAPTER(name) PyObject *_wrap_##name(PyObject *self, PyObject *args)

// Record entries (record_entries.cpp).
TALVEX_ADAPTER(Cat_radialvelocity_get); TALVEX_ADAPTER(Cat_radialvelocity_set);
TALVEX_ADAPTER(Cat_parallax_get); TALVEX_ADAPTER(Cat_parallax_set);
TALVEX_ADAPTER(Cat_promodec_get); TALVEX_ADAPTER(Cat_promodec_set);
TALVEX_ADAPTER(Cat_promora_get); TALVEX_ADAPTER(Cat_promora_set);
TALVEX_ADAPTER(Cat_dec_get); TALVEX_ADAPTER(Cat_dec_set);
TALVEX_ADAPTER(Cat_ra_get); TALVEX_ADAPTER(Cat_ra_set);
TALVEX_ADAPTER(Cat_starnumber_get); TALVEX_ADAPTER(Cat_starnumber_set);
TALVEX_ADAPTER(Cat_starname_get); TALVEX_ADAPTER(Cat_starname_set);
TALVEX_ADAPTER(Cat_catalog_get); TALVEX_ADAPTER(Cat_catalog_set);
TALVEX_ADAPTER(delete_Cat); TALVEX_ADAPTER(new_Cat);
TALVEX_ADAPTER(Location_pres_get); TALVEX_ADAPTER(Location_pres_set);
TALVEX_ADAPTER(Location_temp_get); TALVEX_ADAPTER(Location_temp_set);
TALVEX_ADAPTER(Location_h_get); TALVEX_ADAPTER(Location_h_set);
TALVEX_ADAPTER(Location_lon_get); TALVEX_ADAPTER(Location_lon_set);
TALVEX_ADAPTER(Location_lat_get); TALVEX_ADAPTER(Location_lat_set);
TALVEX_ADAPTER(delete_Location); TALVEX_ADAPTER(new_Location);
TALVEX_ADAPTER(Body_name_get); TALVEX_ADAPTER(Body_name_set);
TALVEX_ADAPTER(Body_number_get); TALVEX_ADAPTER(Body_number_set);
TALVEX_ADAPTER(Body_type_get); TALVEX_ADAPTER(Body_type_set);
TALVEX_ADAPTER(delete_Body); TALVEX_ADAPTER(new_Body);

// Calendar and computation entries (talvex_wrap.cpp).
TALVEX_ADAPTER(EarthTilt); TALVEX_ADAPTER(JD2Cal); TALVEX_ADAPTER(Cal2JD);
TALVEX_ADAPTER(Equ2Hor); TALVEX_ADAPTER(SiderealTime); TALVEX_ADAPTER(MeanStar);
TALVEX_ADAPTER(AstroPlanet); TALVEX_ADAPTER(AstroStar);
TALVEX_ADAPTER(LocalPlanet); TALVEX_ADAPTER(LocalStar);
TALVEX_ADAPTER(VirtualPlanet); TALVEX_ADAPTER(VirtualStar);
TALVEX_ADAPTER(TopoPlanet); TALVEX_ADAPTER(TopoStar);
TALVEX_ADAPTER(AppPlanet); TALVEX_ADAPTER(AppStar);

#undef TALVEX_ADAPTER

#endif
