// The App's services live in this folder.
