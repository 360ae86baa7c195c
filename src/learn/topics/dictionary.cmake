target_sources(orvel_learn PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../AliasStore.cpp ${CMAKE_CURRENT_LIST_DIR}/../AliasStore.h
  ${CMAKE_CURRENT_LIST_DIR}/../Keyword.h
  ${CMAKE_CURRENT_LIST_DIR}/../KeywordExtractor.cpp ${CMAKE_CURRENT_LIST_DIR}/../KeywordExtractor.h
  ${CMAKE_CURRENT_LIST_DIR}/../KeywordScript.cpp ${CMAKE_CURRENT_LIST_DIR}/../KeywordScript.h
  ${CMAKE_CURRENT_LIST_DIR}/../LexiconStore.cpp ${CMAKE_CURRENT_LIST_DIR}/../LexiconStore.h
  ${CMAKE_CURRENT_LIST_DIR}/../PolishCandidate.cpp ${CMAKE_CURRENT_LIST_DIR}/../PolishCandidate.h
  ${CMAKE_CURRENT_LIST_DIR}/../ScriptPatterns.cpp ${CMAKE_CURRENT_LIST_DIR}/../ScriptPatterns.h
  ${CMAKE_CURRENT_LIST_DIR}/../TermAlias.h
)
