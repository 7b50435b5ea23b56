// The VST 2.4 host-side declarations (fst-dev's clean-room headers), included
// once here. Under GCC and clang those headers print build-time notes and
// mark their unsettled names deprecated; read as a plain compiler reads them
// they declare the same types and values without either.
#pragma once

#if defined(__GNUC__)
 #pragma push_macro("__GNUC__")
 #undef __GNUC__
 #define KRM_RESTORE_GNUC 1
#endif
#if defined(__clang__)
 #pragma push_macro("__clang__")
 #undef __clang__
 #define KRM_RESTORE_CLANG 1
#endif

#include <pluginterfaces/fst/fst.h>

#if defined(KRM_RESTORE_CLANG)
 #pragma pop_macro("__clang__")
 #undef KRM_RESTORE_CLANG
#endif
#if defined(KRM_RESTORE_GNUC)
 #pragma pop_macro("__GNUC__")
 #undef KRM_RESTORE_GNUC
#endif
