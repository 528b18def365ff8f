// GENEPOP data file -> allele-count file.
//
// The conversion works on text in memory: read_genepop checks the whole input and counts the
// alleles, write_allele_file writes the counts. convert_genepop is the program's entry: it reads
// the file named by argv[1] and writes "<argv[1]>_allele.txt" only when the whole input is sound.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Exact text of the missing-keyword failure; it is written without a line end.
inline constexpr std::string_view missing_pop_keyword_message =
    "error: missing pop keyword after loci declaration";

// Largest allele code: three digits per allele.
inline constexpr int max_allele_code = 999;

enum class GenepopFailure {
    none,
    missing_pop_keyword,  // no population keyword line after the locus declaration
    missing_comma,        // a line without a comma after the name, with an individual after it
    bad_genotype,         // a genotype that is not a whole number
    code_too_large,       // a genotype whose allele code is above max_allele_code
    missing_genotype,     // fewer genotypes on a line than loci
    too_large,            // more loci, populations or individuals than 32-bit counts hold
};

// A chunk or line is a population keyword when it starts with "pop", "Pop" or "POP".
bool is_pop_keyword(std::string_view text);

struct GenotypeCodes {
    int first = 0;   // 0 = missing allele
    int second = 0;
};

enum class GenotypeStatus { ok, not_a_number, code_too_large };

// Splits one genotype token: six digits, or a value of 10000 or more, hold two three-digit codes;
// anything else two two-digit codes. The token must be digits only.
GenotypeStatus split_genotype(std::string_view token, GenotypeCodes& codes);

struct GenepopCounts {
    int nb_loci = 0;
    std::vector<int> max_allele;  // per locus: the largest code seen in the whole file (K)
    // [population][locus][code - 1]; each innermost table is sized to the largest code seen
    // there, so codes beyond its end count 0.
    std::vector<std::vector<std::vector<std::int32_t>>> allele_counts;

    int nb_populations() const { return static_cast<int>(allele_counts.size()); }
};

struct GenepopReading {
    GenepopFailure failure = GenepopFailure::none;
    std::string message;                // exact text for standard output when failure != none
    std::vector<std::string> warnings;  // notes for standard error; the conversion still succeeds
    GenepopCounts counts;

    bool ok() const { return failure == GenepopFailure::none; }
};

// Reads and checks a whole GENEPOP text. LF and CR LF line ends give the same result.
GenepopReading read_genepop(std::string_view text);

// Writes the allele-count file layout. Returns false when the stream failed.
bool write_allele_file(const GenepopCounts& counts, std::ostream& out);

struct ConversionResult {
    GenepopFailure failure = GenepopFailure::none;
    std::string message;  // standard-output text of the failure
    std::vector<std::string> warnings;
    std::string output;   // the allele-count file, when failure == none

    bool ok() const { return failure == GenepopFailure::none; }
};

// Whole conversion in memory: GENEPOP text in, allele-count text (or the failure) out.
ConversionResult convert_genepop_text(std::string_view text);

// The program: argv[1] is the GENEPOP path. Messages for the user go to `out` (standard output),
// notes and usage to `err`. Returns the exit code: 0 after the file was written, 1 otherwise.
// The file is written beside its place and renamed onto it once whole; a device in its place is
// written as it is.
int convert_genepop(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
