#pragma once
// What a library that carries the framework makes visible to its host: built
// with VEXIL_EXPORTS=1 (Gelvo's copy), the framework's exported functions and
// classes are; otherwise nothing of the framework is.

#if defined(VEXIL_EXPORTS) && VEXIL_EXPORTS
#define VEXIL_API __attribute__((visibility("default")))
#else
#define VEXIL_API
#endif
