#pragma once

#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value of `key` (or `default_value` when it is unset or empty)
 * into `value`, which holds PROPERTY_VALUE_MAX bytes; returns its length. */
int property_get(const char* key, char* value, const char* default_value);

/* Returns 0 on success, -1 when the store refuses the key or the value. */
int property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif
