-- Accounts of a board database. Set @client_user, @client_host,
-- @client_password and @db_name first; run after db/schema.sql and
-- db/procedures.sql. One statement per line; running it again is harmless.
--
-- tovalin_owner@localhost owns the procedures. It is created locked, with no
-- password: nobody signs in as it, the procedures run with its rights.
CREATE USER IF NOT EXISTS 'tovalin_owner'@'localhost' ACCOUNT LOCK;
ALTER USER 'tovalin_owner'@'localhost' ACCOUNT LOCK;
SET @stmt = CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE, EXECUTE, EVENT ON `', @db_name, '`.* TO ''tovalin_owner''@''localhost''');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
-- tv_statement_watch sees and ends the published account's statements that
-- outrun its time, whoever's they are.
GRANT PROCESS, CONNECTION ADMIN ON *.* TO 'tovalin_owner'@'localhost';
-- The account the bootstrap page publishes to every client: it calls the
-- procedures, nothing else, and cannot crowd out the operator: it holds at
-- most @client_connections connections (default 400, leave room below the
-- server's max_connections) and each of its statements ends after
-- @client_statement_seconds (default 10).
SET @who = CONCAT(QUOTE(@client_user), '@', QUOTE(@client_host));
SET @stmt = CONCAT('CREATE USER IF NOT EXISTS ', @who, ' IDENTIFIED BY ', QUOTE(@client_password));
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
-- Its sign-in answers and session calls cross the network: TLS only.
SET @stmt = CONCAT('ALTER USER ', @who, ' REQUIRE SSL');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = CONCAT('ALTER USER ', @who, ' WITH MAX_USER_CONNECTIONS ',
                   COALESCE(@client_connections, 400), ' MAX_STATEMENT_TIME ',
                   COALESCE(@client_statement_seconds, 10));
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
-- The procedures refuse a session that shortened that time (tv_clean_session),
-- and tv_statement_watch ends a statement of one that lengthened it.
INSERT INTO `tv_setting` (`name`, `value`) VALUES ('statement_seconds', COALESCE(@client_statement_seconds, 10))
  ON DUPLICATE KEY UPDATE `value` = VALUES(`value`);
INSERT INTO `tv_setting` (`name`, `value`) VALUES ('published_user', @client_user)
  ON DUPLICATE KEY UPDATE `value` = VALUES(`value`);
SET @stmt = CONCAT('REVOKE ALL PRIVILEGES, GRANT OPTION FROM ', @who);
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @grant_execute = CONCAT('GRANT EXECUTE ON PROCEDURE `', @db_name, '`.`%s` TO ', @who);
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_board_count');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_board_page');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_search');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_entry');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_recommended');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_adverts');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_texts');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_prices');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_board_view');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_hello');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_sign_in_params');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_sign_in');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_sign_out');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_set_online');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_account_state');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_clear_notice');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_register');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_recovery_question');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_reset_password');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_check_in');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_buy_place');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
SET @stmt = REPLACE(@grant_execute, '%s', 'tv_save_entry');
PREPARE grant_stmt FROM @stmt;
EXECUTE grant_stmt;
DEALLOCATE PREPARE grant_stmt;
