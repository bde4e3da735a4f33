#pragma once

#include "clients_run.h"

namespace tovalin::bench {

// The clients on the Galera cluster of TOVALIN_TEST_CLUSTER_HOSTS: all on
// one node, spread over the three, then spread with node 3 killed halfway
// (with TOVALIN_CLUSTER_DIR naming the cluster scripts/cluster may kill
// and start). Prints the runs and their summary; false when a check failed.
bool runClusterPart(const Settings& settings);

} // namespace tovalin::bench
