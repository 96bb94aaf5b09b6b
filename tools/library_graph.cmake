# cmake --graphviz options for tools/library_graph.sh: the project's own libraries and programs,
# without the tests, benchmarks, fuzz targets, simulators and helper tools, and without the
# libraries of Qt and the system.
set(GRAPHVIZ_GRAPH_NAME "orva")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "^tst_" "^bench_" "^fuzz_" "forward_station" "orva_test_support"
    "sdi12_sim" "modem_sim" "^make_" "pty_terminal" "orva_pty" "log_soak" "value_soak"
    "synthetic_log" "demo_screenshots")
