// tevupdate: brings a data set up to date with the public licence files.
//
//   tevupdate [options] DATADIR
//
// Fetches the FCC ULS amateur weekly file (complete/l_amat.zip under the ULS
// base) and the seven daily files (daily/l_am_sat.zip ... l_am_fri.zip),
// ISED's amateur list and the Census Bureau's ZCTA gazetteer (the centre of
// each ZIP code's area), into the download cache; checks every zip;
// applies the weekly file and then each daily file newer than it, oldest
// first, by the date the files carry; writes the set into DATADIR through
// the writer's atomic replace; then asks a TEVAPI that serves DATADIR to
// reload it. A run that finds nothing new rebuilds nothing.
//
// Cache ($XDG_CACHE_HOME/tev, else ~/.cache/tev, or --cache DIR):
//   uls/complete/l_amat.zip, uls/daily/l_am_DAY.zip, ised/amateur_delim.zip,
//   census/zcta_national.zip,
//   each with its .meta (see cache_entry.h); built/<key>.json records the
//   inputs the set in a data directory was last built from, and whether the
//   TEVAPI serving it still has to be asked to load it (its last reload
//   failed), so the next run asks again even when it finds nothing new.
// One run at a time uses a cache: a second one waits for the first (up to
// --wait seconds) under a lock on the cache directory itself.
//
// Exit status: 0 rebuilt or already current, 1 failed (the data set as it
// was), 2 usage error.
#pragma once

#include <iosfwd>
#include <string>

#include "tevupdate/fetch.h"

namespace tev::update {

struct UpdateOptions {
  std::string datadir;
  std::string uls_base = "https://data.fcc.gov/download/pub/uls/";
  std::string ised_url = "https://apc-cap.ic.gc.ca/datafiles/amateur_delim.zip";
  bool canada = true;
  // The Census Bureau's national ZCTA gazetteer: the position of each ZIP
  // code (TEVDBL.DAT).
  std::string zip_centroids_url =
      "https://www2.census.gov/geo/docs/maps-data/data/gazetteer/2025_Gazetteer/"
      "2025_Gaz_zcta_national.zip";
  bool positions = true;
  std::string cache_dir;  // empty: the default
  bool offline = false;
  bool reload = true;
  bool allow_shrink = false;
  int lock_wait_s = 900;  // for another run using the same cache
  FetchSettings fetch;
};

// Parses the arguments (without the program name). Returns -1 when the run
// should go on, else the exit code (help and version printed to out, usage
// errors to err).
int parse_update_args(int argc, const char* const* argv, UpdateOptions& options,
                      std::ostream& out, std::ostream& err);

int run_update(const UpdateOptions& options, std::ostream& out, std::ostream& err);

int update_main(int argc, char** argv);

}  // namespace tev::update
