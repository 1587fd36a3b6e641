// String utilities: cloning, tokenising, trimming, case conversion,
// case-insensitive comparison and search, joining and a few tests. Null and
// empty arguments get defined answers instead of crashes.
#pragma once

// Size of the process-wide token vector of Ystrparser2 (entries, null included).
#define YSTR_TOKEN_VECTOR_SIZE 1023

// Default set of the trimming functions.
#define YSTR_WHITESPACE " \t\n\r\v\f"

extern "C" {

char *Ystrclone(const char *s);
char *Ystrtok(char *s, const char *seps);
char **Ystrparser2(char *s, const char *seps, char **vector, int *count);
char *Ystr_remove_dquotes(char *s);
char *Ystr_remove_squotes(char *s);
char *Ystr_remove_char(char *s, int c);
char *Yremove_lblanks(const char *s);
char *Ystrucpy(char *dst, const char *src);
char *Ystrlcpy(char *dst, const char *src);
char *Ystrupr(char *s);
char *Ystrlwr(char *s);
int Ystricmp(const char *a, const char *b);
int Ystrnicmp(const char *a, const char *b, int n);
char *Ystrndup(const char *s, int n);
char *Ystrsub(const char *s, const char *sub);
char *Ystrlsub(const char *s, const char *sub);
char *Ystrisub(const char *s, const char *sub);
char *Ystrltrim(char *s, const char *set);
char *Ystrrtrim(char *s, const char *set);
char *Ystrtrim(char *s, const char *set);
char *Ystrjoin(const char *const *vector, const char *sep);
int Ystr_isa_integer(const char *s);
int Ystr_isa_dquoted_string(const char *s);
char *Ystrpbrk(const char *s, const char *set);
int Ystrspn(const char *s, const char *set);
int Ystrcspn(const char *s, const char *set);
char *Ystr_basename(const char *path);

} // extern "C"
