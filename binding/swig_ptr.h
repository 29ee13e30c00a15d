// SPDX-License-Identifier: MIT
// The handle text layer, independent of the interpreter.
#ifndef TALVEX_BINDING_SWIG_PTR_H
#define TALVEX_BINDING_SWIG_PTR_H

// Writes the handle text of ptr with type text type ("_body_p", ...) into
// buf (128 bytes is always enough): "_" + lower-case hex digits + type, or
// "NULL" for a null address.
void SWIG_MakePtr(char *buf, const void *ptr, const char *type);

// Reads handle text c expecting type text t. Returns nullptr on success,
// otherwise the handle's own type text (the part after the digits).
// *ptr is written on every path.
const char *SWIG_GetPtr(const char *c, void **ptr, const char *t);

// Lets a handle of type accepted (followed by any tail) stand where type
// expected (followed by the same tail) is asked for; cast, if given, is
// applied to the address. The texts must outlive the table.
void SWIG_RegisterMapping(const char *expected, const char *accepted,
                          void *(*cast)(void *));

#endif
