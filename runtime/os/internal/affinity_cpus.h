// The processor count as the affinity sources share it.
#pragma once

// The cached number of online processors, -1 while it is not known yet.
int hv_affinity__known_num_of_processors();
