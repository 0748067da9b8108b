# Test programs filed under their CTest label: quelt_tests_<label> builds the
# programs of one label and nothing else, so a pass that runs only some labels
# (the estimate and sanitizer passes of scripts/test) compiles and links only
# what it runs. A test program is registered where its tests get their label
# (quelt_discover_tests in tests/, the table checks in tools/).

# quelt_label_program(label target...)
function(quelt_label_program label)
  set_property(GLOBAL APPEND PROPERTY QUELT_TEST_LABELS ${label})
  set_property(GLOBAL APPEND PROPERTY QUELT_LABEL_PROGRAMS_${label} ${ARGN})
endfunction()

# Called once, after every folder that registers programs.
function(quelt_add_label_targets)
  get_property(labels GLOBAL PROPERTY QUELT_TEST_LABELS)
  list(REMOVE_DUPLICATES labels)
  foreach(label ${labels})
    get_property(programs GLOBAL PROPERTY QUELT_LABEL_PROGRAMS_${label})
    add_custom_target(quelt_tests_${label})
    add_dependencies(quelt_tests_${label} ${programs})
  endforeach()
endfunction()
