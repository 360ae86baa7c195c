target_sources(orvel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../NameTagger.h)
target_sources(orvel_platform_linux PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../linux/RuleNameTagger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../linux/RuleNameTagger.h
)
target_sources(orvel_platform_fake PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../fake/FakeNameTagger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fake/FakeNameTagger.h
)
