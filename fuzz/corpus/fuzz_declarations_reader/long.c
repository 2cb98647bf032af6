unsigned long SDwä[] = {
 4294967295UL, 017 };unsigned long SLwä[]={0,
1};