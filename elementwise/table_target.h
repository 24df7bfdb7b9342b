// elementwise/table_target.h: the namespace a table file's build defines its
// group in (baseline unless the build says -DVKL_EW_TARGET=x86_v3 or x86_v4).
#ifndef VKL_ELEMENTWISE_TABLE_TARGET_H
#define VKL_ELEMENTWISE_TABLE_TARGET_H

#ifndef VKL_EW_TARGET
#define VKL_EW_TARGET baseline
#endif

#endif  // VKL_ELEMENTWISE_TABLE_TARGET_H
