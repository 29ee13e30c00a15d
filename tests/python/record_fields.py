# SPDX-License-Identifier: MIT
"""The three scripting records, their handle type texts and their fields."""

TYPE_TEXT = {"Body": "_body_p", "Location": "_site_info_p", "Cat": "_cat_entry_p"}

# Scripting field name -> kind of value, per record.
FIELDS = {
    "Body": {"type": "short", "number": "short", "name": "text"},
    "Location": {"lat": "double", "lon": "double", "h": "double", "temp": "double",
                 "pres": "double"},
    "Cat": {"catalog": "text", "starname": "text", "starnumber": "long", "ra": "double",
            "dec": "double", "promora": "double", "promodec": "double", "parallax": "double",
            "radialvelocity": "double"},
}
